/*
 * Draws the window icon in code, so no image file is needed. mapTileIcon calls drawIcon once per
 * size, and each call paints the same picture from back to front: tiles, road, borders, pin.
 * QPixmap needs the application object to exist first.
 */
#include "app/WindowIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // All coordinates below lie in a 32 x 32 square: size 16 halves them, size 64 doubles them.
    painter.scale(size / 32.0, size / 32.0);

    // Four tiles: land, water, fields, land.
    const QColor tiles[4] = {QColor(170, 211, 150), QColor(150, 190, 230), QColor(236, 224, 190),
                             QColor(190, 222, 160)};
    // k % 2 is the column and k / 2 the row: k = 3 starts at (16, 16).
    for (int k = 0; k < 4; ++k)
        painter.fillRect(QRectF(1 + (k % 2) * 15, 1 + (k / 2) * 15, 15, 15), tiles[k]);
    // A road across the tiles.
    painter.setPen(QPen(QColor(240, 160, 60), 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(3, 28), QPointF(29, 10));
    // Tile borders.
    painter.setPen(QPen(QColor(70, 90, 110), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(1, 1, 30, 30));
    painter.drawLine(QPointF(16, 1), QPointF(16, 31));
    painter.drawLine(QPointF(1, 16), QPointF(31, 16));
    // A marker pin on the upper left tile.
    QPainterPath pin;
    // Starts at the tip, curves up the left side to (9, 4) and returns down the right.
    pin.moveTo(9, 15);
    pin.cubicTo(4, 9, 4, 4, 9, 4);
    pin.cubicTo(14, 4, 14, 9, 9, 15);
    painter.setPen(QPen(QColor(120, 20, 20), 1));
    painter.setBrush(QColor(215, 45, 40));
    painter.drawPath(pin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(9, 8), 1.8, 1.8);
    return pixmap;
}

} // namespace

QIcon mapTileIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(drawIcon(size));
    return icon;
}
