/*
 * Paints labelled sample tiles and keeps their encoded bytes in a cache. TileCache::tile turns a
 * request path into a label, looks for it under format and label, and calls renderTile when it is
 * not there. TileCache::warm fills the same cache ahead of time and paints on several threads,
 * which works because renderTile uses only its arguments and local objects. The cache and the
 * counter have no lock and are touched only on the calling thread.
 */
#include "tileserver/TileRenderer.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {
constexpr int tileSize = 256;
constexpr int gridStep = 32;
} // namespace

std::optional<TileAddress> tileAddressFromPath(const QString& path)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // Counting from the end allows a prefix of any depth: "/a/b/3/4/5.png" gives zoom 3, x 4, y 5.
    if (parts.size() < 3)
        return std::nullopt;
    QString last = parts.at(parts.size() - 1);
    // Cuts at the first dot, and a name without an extension is taken as it is.
    if (const qsizetype dot = last.indexOf(u'.'); dot >= 0)
        last.truncate(dot);
    bool okZ = false, okX = false, okY = false;
    TileAddress tile;
    tile.zoom = parts.at(parts.size() - 3).toInt(&okZ);
    tile.x = parts.at(parts.size() - 2).toInt(&okX);
    tile.y = last.toInt(&okY);
    if (!okZ || !okX || !okY)
        return std::nullopt;
    return tile;
}

QByteArray renderTile(const QString& label, const char* format)
{
    // Anything other than these two names, in upper or lower case, gives PNG.
    const bool jpeg = qstricmp(format, "JPEG") == 0 || qstricmp(format, "JPG") == 0;
    QImage image(tileSize, tileSize, QImage::Format_RGB32);
    image.fill(jpeg ? QColor(214, 232, 214) : QColor(246, 242, 232));
    {
        // The inner block ends the painter before the image is encoded below.
        QPainter painter(&image);
        painter.setPen(QPen(jpeg ? QColor(120, 160, 120) : QColor(200, 190, 170), 1));
        // Lines run at 32, 64 and so on to 224; the edge itself is left to the frame drawn next.
        for (int p = gridStep; p < tileSize; p += gridStep) {
            painter.drawLine(p, 0, p, tileSize - 1);
            painter.drawLine(0, p, tileSize - 1, p);
        }
        painter.setPen(QPen(QColor(60, 60, 60), 2));
        painter.drawRect(1, 1, tileSize - 2, tileSize - 2);

        QFont font(QStringLiteral("DejaVu Sans"));
        // Long labels get the smaller font to fit the box: "10/511/340" has 10 characters and is
        // drawn at 30 pixels, "15/17602/10749" has 14 and is drawn at 20.
        font.setPixelSize(label.size() > 12 ? 20 : 30);
        font.setBold(true);
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // 240 pixels wide and 60 high, from y = 98, which centres it in the tile. The white is
        // partly transparent, so the grid shines through.
        const QRect box(8, tileSize / 2 - 30, tileSize - 16, 60);
        painter.fillRect(box, QColor(255, 255, 255, 200));
        painter.setPen(QColor(20, 40, 110));
        painter.drawText(box, Qt::AlignCenter, label);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? "JPEG" : "PNG");
    // PNG: light compression keeps rendering cheap; the tiles are mostly flat colour anyway.
    writer.setQuality(jpeg ? 85 : 80);
    writer.write(image);
    return bytes;
}

QByteArray TileCache::tile(const QString& path, const char* format)
{
    const std::optional<TileAddress> address = tileAddressFromPath(path);
    // The label is rebuilt from the numbers, so the same tile under two prefixes shares one cache
    // entry for each format. A path without an address is labelled with its last component.
    const QString label = address
                              ? QStringLiteral("%1/%2/%3").arg(address->zoom).arg(address->x).arg(address->y)
                              : path.section(u'/', -1);
    const QString k = key(label, format);
    // The pointer belongs to the cache and a later insert may delete what it points to, so the
    // caller gets a copy.
    if (const QByteArray* cached = m_cache.object(k))
        return *cached;
    QByteArray bytes = renderTile(label, format);
    ++m_rendered;
    const qsizetype cost = bytes.size();
    // QCache takes ownership of the new object and deletes it at once when its cost exceeds the
    // whole limit. That is why bytes is returned and not the cached object.
    m_cache.insert(k, new QByteArray(bytes), cost);
    return bytes;
}

int TileCache::warm(const QStringList& labels, const char* format)
{
    QStringList missing;
    for (const QString& label : labels) {
        // Only tiles absent from the cache are painted. Labels are not compared with each other,
        // so one given twice is painted and counted twice.
        if (!m_cache.contains(key(label, format)))
            missing.append(label);
    }
    if (missing.isEmpty())
        return 0;
    // Rendered on every core, each thread taking the next missing tile.
    std::vector<QByteArray> tiles(size_t(missing.size()));
    // Each next++ hands an index to exactly one thread. The threads therefore write to different
    // elements of a vector that keeps its size, and need no lock.
    std::atomic<qsizetype> next = 0;
    // hardware_concurrency may return 0, which becomes one thread, and there are never more
    // threads than tiles: 8 cores and 3 tiles give 3. The early return above keeps the upper bound
    // from falling below 1.
    std::vector<std::thread> threads(
        std::clamp<size_t>(std::thread::hardware_concurrency(), 1, tiles.size()));
    for (std::thread& thread : threads) {
        thread = std::thread([&] {
            for (qsizetype i = next++; i < missing.size(); i = next++)
                tiles[size_t(i)] = renderTile(missing.at(i), format);
        });
    }
    // All threads must be done before their results are read; the cache is filled only after that,
    // by this thread alone.
    for (std::thread& thread : threads)
        thread.join();
    for (qsizetype i = 0; i < missing.size(); ++i) {
        const QByteArray& tile = tiles[size_t(i)];
        // When the tiles exceed the limit, the cache drops the least recently used ones, yet the
        // returned number still counts all that were painted.
        m_cache.insert(key(missing.at(i), format), new QByteArray(tile), tile.size());
    }
    m_rendered += int(missing.size());
    return int(missing.size());
}

QString TileCache::key(const QString& label, const char* format)
{
    // Gives for example "PNG:3/4/5". The format counts as spelled, so warm and tile must be given
    // the same spelling to meet in one entry.
    return QString::fromLatin1(format) + u':' + label;
}
