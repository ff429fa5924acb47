/*
 * Shows the most recently stored tile as a small picture. noteTile only records a path and marks
 * it pending; refresh() decodes that path through tilePreviewImage and updates picture and
 * tooltip, so paths noted between two refreshes are skipped except for the last.
 */
#include "app/TilePreview.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

QImage tilePreviewImage(const QString& path, int side, qreal devicePixelRatio)
{
    QImageReader reader(path);
    // The file's content decides, not its suffix, so JPEG data under a .png name is still decoded.
    reader.setDecideFormatFromContent(true);
    const QImage tile = reader.read();
    if (tile.isNull())
        return {};
    // Drawn in device pixels, so a screen at scale 2 shows it as sharp as one at scale 1.
    const int pixels = qRound(side * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_RGB32);
    QPainter painter(&image);
    // 64 pixels give cells of 8. The minimum of 1 matters below 8 pixels, where a step of 0 would
    // never end the loops.
    const int cell = std::max(1, pixels / 8);
    for (int y = 0; y < pixels; y += cell)
        for (int x = 0; x < pixels; x += cell)
            painter.fillRect(x, y, cell, cell, (x / cell + y / cell) % 2 ? QColor(204, 204, 204) : Qt::white);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, pixels, pixels), tile);
    painter.end();
    // Set only after painting: set earlier, it would make the painter scale its coordinates, and
    // the pixel sizes above would overshoot the image.
    image.setDevicePixelRatio(devicePixelRatio);
    // Keeps the tile's original size with the scaled picture, for refresh() to show in the
    // tooltip.
    image.setText(QStringLiteral("SourceSize"),
                  QStringLiteral("%1 x %2").arg(tile.width()).arg(tile.height()));
    return image;
}

TilePreview::TilePreview(QWidget* parent) : QWidget(parent)
{
    auto* caption = new QLabel(QStringLiteral("Letzte Kachel"), this);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    caption->setAlignment(Qt::AlignHCenter);
    m_picture = new QLabel(this);
    m_picture->setFrameShape(QFrame::Box);
    m_picture->setAlignment(Qt::AlignCenter);
    // Two more than the tile, for a frame line of one pixel on each side.
    m_picture->setFixedSize(tileSide + 2, tileSide + 2);
    m_picture->setToolTip(QStringLiteral("Noch keine Kachel gespeichert"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(caption);
    column->addWidget(m_picture, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void TilePreview::refresh()
{
    if (!m_pending)
        return;
    // Cleared before decoding, so an unreadable file is not tried again until a tile is noted
    // anew.
    m_pending = false;
    m_shown = m_path;
    m_image = tilePreviewImage(m_path, tileSide, m_picture->devicePixelRatioF());
    if (m_image.isNull()) {
        m_picture->setPixmap({});
        m_picture->setText(QStringLiteral("?"));
        m_picture->setToolTip(m_path + QStringLiteral("\nnicht lesbar"));
        return;
    }
    m_picture->setPixmap(QPixmap::fromImage(m_image));
    m_picture->setToolTip(m_path + u'\n' + m_image.text(QStringLiteral("SourceSize")) +
                          QStringLiteral(" Pixel"));
}
