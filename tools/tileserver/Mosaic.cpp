/*
 * Joins the PNG tiles of one zoom folder into a single picture. A first pass over the folders
 * collects the usable files and the largest x and y, which fix the size of the picture; a second
 * pass paints each file at its place. Problems come back in the result's error.
 */
#include "tileserver/Mosaic.h"

#include <QDir>
#include <QImage>
#include <QMap>
#include <QPainter>

MosaicResult writeMosaic(const QString& zoomDir, const QString& out)
{
    MosaicResult result;
    QMap<QPair<int, int>, QString> files;
    int maxX = -1, maxY = -1, tileSize = 256;
    const QDir zoom(zoomDir);
    for (const QString& xName : zoom.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool okX = false;
        const int x = xName.toInt(&okX);
        // Folders whose names are not whole numbers from 0 up are passed over without an error,
        // and so are such file names below.
        if (!okX || x < 0)
            continue;
        const QDir column(zoom.filePath(xName));
        for (const QString& yName : column.entryList({QStringLiteral("*.png")}, QDir::Files)) {
            bool okY = false;
            // Drops the four characters of ".png", so "12.png" gives 12.
            const int y = yName.chopped(4).toInt(&okY);
            if (!okY || y < 0)
                continue;
            files.insert({x, y}, column.filePath(yName));
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
    }
    if (files.isEmpty()) {
        result.error = QStringLiteral("Keine Kacheln in %1").arg(zoomDir);
        return result;
    }
    // The largest index counts, not the number of files, because the picture starts at 0/0: a lone
    // tile 5/3 gives 6 × 4 places. Indexes up to 63 allow 64 × 256 = 16384 pixels a side, which at
    // four bytes each is 1 GiB.
    if (maxX >= 64 || maxY >= 64) {
        result.error =
            QStringLiteral("Zoomstufe zu groß für ein Bild (%1 × %2 Kacheln)").arg(maxX + 1).arg(maxY + 1);
        return result;
    }
    result.columns = maxX + 1;
    result.rows = maxY + 1;
    QImage mosaic(result.columns * tileSize, result.rows * tileSize, QImage::Format_RGB32);
    mosaic.fill(QColor(128, 128, 128));
    QPainter painter(&mosaic);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QImage tile(it.value());
        // A file that cannot be read as an image leaves its place grey and is not counted in
        // tiles.
        if (tile.isNull())
            continue;
        // Drawing into a rectangle scales a tile of another size to 256 × 256.
        painter.drawImage(QRect(it.key().first * tileSize, it.key().second * tileSize, tileSize, tileSize),
                          tile);
        ++result.tiles;
    }
    // Ends the painting before the image is saved.
    painter.end();
    if (!mosaic.save(out, "PNG"))
        result.error = QStringLiteral("%1 kann nicht geschrieben werden").arg(out);
    return result;
}
