// Figures of the map window: painting a 1920 x 1080 view from a warm cache, counting the stored
// tiles of a box of 100,000 tiles with a cold and a warm index, and the memory held once the cache
// has been filled past its bound. Exits non-zero when a target is missed.
#include "core/tiles/AreaChoice.h"
#include "core/tiles/TileIndex.h"
#include "map/MapCanvas.h"
#include "map/TileImageCache.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double paintTargetMs = 16;
constexpr double countTargetMs = 1000;
// What the whole process may hold on top of the cache's own bound.
constexpr qint64 memoryAllowanceBytes = 100LL * 1024 * 1024;

// The seed picks the two hues and is printed in the middle, so tiles can be told apart: seed 7
// gives hues 7 * 37 = 259 and 7 * 91 % 360 = 277.
QByteArray tilePng(int seed)
{
    QImage tile(256, 256, QImage::Format_RGB32);
    QPainter painter(&tile);
    QLinearGradient gradient(0, 0, 256, 256);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 200, 120));
    painter.fillRect(tile.rect(), gradient);
    painter.drawText(tile.rect(), Qt::AlignCenter, QString::number(seed));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return bytes;
}

// Ends the program on a failure, because figures taken from an incomplete tree would mean nothing.
void writeTile(const QString& mapTypeDir, int zoom, quint32 x, quint32 y, const QByteArray& bytes)
{
    const QString dir = mapTypeDir + QStringLiteral("/%1/%2").arg(zoom).arg(x);
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/%1.png").arg(y));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a tile below %s", qPrintable(dir));
}

// Linux lists its own memory figures as lines such as "VmRSS:   12345 kB". The field is passed
// with its colon, the first word after it is the number, and the kB become bytes. -1 means the
// file or the field is not there.
qint64 statusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Sorts its own copy, so the caller's readings keep their order. values must not be empty; an even
// count gives the upper of the two middle ones, for 200 readings the one at index 100.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    // For 200 readings and 0.95 this is index 190, with nine readings after it. The minimum keeps
    // a share of 1 inside the vector.
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

// 1920 x 1080 at zoom 12: most tiles stored, one column missing (drawn from zoom 11, tinted), and a
// corner without anything (check pattern).
bool paintBench(const QString& mapTypeDir)
{
    const int zoom = 12;
    const quint32 x0 = 2000, y0 = 1300;
    int seed = 0;
    // 9 x 6 tiles are 2304 x 1536 pixels, enough to cover the view centred on them. seed numbers
    // the tiles and ends up as the count of files printed below.
    for (quint32 x = x0; x < x0 + 9; ++x) {
        for (quint32 y = y0; y < y0 + 6; ++y) {
            // Leaves out the whole column x0 + 4 and the four tiles of the lower right corner, so
            // 44 of the 54 are stored.
            if (x != x0 + 4 && !(x > x0 + 6 && y > y0 + 3))
                writeTile(mapTypeDir, zoom, x, y, tilePng(seed++));
        }
    }
    // A tile of zoom 11 covers two columns and two rows of zoom 12, hence the halves. These three
    // lie over the missing column only; the corner gets none, so nothing can stand in for it.
    for (quint32 y = y0 / 2; y < (y0 + 6) / 2; ++y)
        writeTile(mapTypeDir, zoom - 1, (x0 + 4) / 2, y, tilePng(seed++));

    TileIndex index(mapTypeDir);
    TileImageCache cache;
    cache.setMapTypeDir(mapTypeDir);
    MapCanvas canvas(&index, &cache);
    canvas.resize(1920, 1080);
    canvas.setView(MapView(zoom, QPointF((x0 + 4.5) * 256, (y0 + 3) * 256), QSizeF(1920, 1080)));
    QImage frame(1920, 1080, QImage::Format_RGB32);
    bool met = true;
    // The same view is timed twice, first bare and then with grid, coverage and box, and both
    // rounds must meet the target.
    for (const bool extras : {false, true}) {
        canvas.setGridShown(extras);
        // The coverage zoom is 12 + 2 = 14, which the printed text below names as a fixed number;
        // the two have to change together.
        canvas.setCoverageZoom(extras ? std::optional<int>(zoom + 2) : std::nullopt);
        canvas.setBox(
            extras ? std::optional<GeoBox>(canvas.view().boxBetween(QPointF(300, 200), QPointF(1500, 900)))
                   : std::nullopt);
        // Rendering is what asks for the tiles, so each pass renders first and then waits. Later
        // passes pick up whatever is asked for only once earlier tiles are there.
        for (int pass = 0; pass < 3; ++pass) { // warm: every tile the view asks for is decoded
            canvas.render(&frame);
            cache.waitForDecoding();
        }
        std::vector<double> times;
        for (int k = 0; k < 200; ++k) {
            QElapsedTimer timer;
            timer.start();
            canvas.render(&frame);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf(
            "paint 1920x1080 from a warm cache%s (%d tiles, %.1f MB decoded): median %.2f ms, 95%% %.2f ms, "
            "max %.2f ms (target < %.0f ms)\n",
            extras ? ", with grid, coverage of zoom 14 and a box" : "", seed, double(cache.bytesHeld()) / 1e6,
            median(times), percentile(times, 0.95), *std::max_element(times.begin(), times.end()),
            paintTargetMs);
        // The 95th percentile decides, so a few frames slowed by the system do not fail the run;
        // the median and maximum are only printed.
        met = met && percentile(times, 0.95) < paintTargetMs;
    }
    return met;
}

// A box of 400 x 250 = 100,000 tiles at zoom 14 whose every other tile is stored.
bool countBench(const QString& mapTypeDir)
{
    const int zoom = 14;
    const quint32 x0 = 8000, y0 = 5000, columns = 400, rows = 250;
    for (quint32 x = x0; x < x0 + columns; ++x) {
        const QString dir = mapTypeDir + QStringLiteral("/%1/%2").arg(zoom).arg(x);
        QDir().mkpath(dir);
        // Starts one row lower in odd columns, which gives a checkerboard: 125 files in each of
        // the 400 columns, 50,000 in all. The files stay empty, as they are only counted, not
        // decoded.
        for (quint32 y = y0 + (x & 1); y < y0 + rows; y += 2)
            QFile(dir + QStringLiteral("/%1.png").arg(y)).open(QIODevice::WriteOnly);
    }
    // Both ends belong to the range, hence the - 1: columns 8000 to 8399 and rows 5000 to 5249.
    const TileRange range{zoom, x0, x0 + columns - 1, y0, y0 + rows - 1};
    const AreaChoice area{boxOfTiles(range), {zoom, zoom}};
    // The box's edges lie on tile borders: it holds exactly the range.
    quint64 tiles = 0, present = 0;
    double coldMs = 0, warmMs = 0;
    {
        // A new index that has not looked at any folder yet, so the first count includes reading
        // them. The second uses the same object and shows what it remembers.
        TileIndex index(mapTypeDir);
        QElapsedTimer timer;
        timer.start();
        const AreaCount count = totalOf(countArea(index, area));
        coldMs = double(timer.nsecsElapsed()) / 1e6;
        tiles = count.tiles;
        present = count.present;
        timer.restart();
        totalOf(countArea(index, area));
        index.refresh(); // nothing changed: one look at each folder
        warmMs = double(timer.nsecsElapsed()) / 1e6;
    }
    std::printf("count a box of %llu tiles (%llu stored): cold index %.1f ms, warm with refresh %.1f ms "
                "(target < %.0f ms)\n",
                static_cast<unsigned long long>(tiles), static_cast<unsigned long long>(present), coldMs,
                warmMs, countTargetMs);
    // Checks the numbers as well as the time, so a fast but wrong count fails. The warm time is
    // printed and has no part in the result.
    return tiles == quint64(columns) * rows && present == tiles / 2 && coldMs < countTargetMs;
}

// Decodes 1200 distinct tiles (300 MB decoded) into a cache of the default bound.
bool memoryBench(const QString& mapTypeDir)
{
    // All tiles share one image, since only their positions need to differ. Decoded at 4 bytes per
    // pixel each takes 256 KiB, so 1200 of them come to 300 MiB.
    const QByteArray bytes = tilePng(7);
    const int zoom = 13;
    for (quint32 x = 0; x < 40; ++x) {
        for (quint32 y = 0; y < 30; ++y)
            writeTile(mapTypeDir, zoom, x, y, bytes);
    }
    // Taken after the files are written and before the cache exists, so the difference from the
    // later figure is mostly the cache's doing.
    const qint64 before = statusBytes("VmRSS:");
    TileImageCache cache;
    cache.setMapTypeDir(mapTypeDir);
    for (quint32 x = 0; x < 40; ++x) {
        for (quint32 y = 0; y < 30; ++y)
            cache.request(zoom, x, y);
        // Waits after each column, so no more than 30 requests are queued at once and the peak
        // reflects the cache rather than a backlog.
        cache.waitForDecoding();
    }
    const qint64 after = statusBytes("VmRSS:");
    // VmHWM is the highest resident size since the process started, so anything that ran before
    // this benchmark counts towards it.
    const qint64 peak = statusBytes("VmHWM:");
    const qint64 limit = TileImageCache::defaultBoundBytes + memoryAllowanceBytes;
    std::printf("memory after decoding 1200 tiles into a %lld MB cache: cache %.1f MB, resident %.1f MB "
                "(%.1f MB before), peak %.1f MB (target < %.0f MB)\n",
                static_cast<long long>(TileImageCache::defaultBoundBytes / 1024 / 1024),
                double(cache.bytesHeld()) / 1048576, double(after) / 1048576, double(before) / 1048576,
                double(peak) / 1048576, double(limit) / 1048576);
    return cache.bytesHeld() <= TileImageCache::defaultBoundBytes && peak < limit;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("orvanto-map\n");
    // Runs first because it judges the peak memory of the whole process, which the other two would
    // raise. Each benchmark has a folder of its own, so their tiles do not mix.
    bool met = memoryBench(dir.path() + QStringLiteral("/memory"));
    // The call stands before met, so && still runs it after an earlier miss and all figures are
    // printed.
    met = paintBench(dir.path() + QStringLiteral("/paint")) && met;
    met = countBench(dir.path() + QStringLiteral("/count")) && met;
    std::printf(met ? "map targets met\n" : "map targets MISSED\n");
    return met ? 0 : 1;
}
