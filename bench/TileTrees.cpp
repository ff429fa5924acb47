/*
 * Makes the tile images of the benchmarks from seeds, stores and reloads them as a folder tree,
 * and times their conversion to PNG. The two image makers draw from generators seeded by the
 * tile's index, so an index repeats its random draws whichever thread asks for it. writeTree takes
 * such a maker and calls it from several threads at once, after all folders exist. readTree
 * returns the stored data in list order, in the form singleThreadConversionRate takes, so reading
 * files stays outside the timed part.
 */
#include "TileTrees.h"

#include "image/PngConversion.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int tileSize = 256;

// The buffer writes straight into bytes, which is what gets returned. A quality of -1 leaves the
// compression to Qt's default for the format.
QByteArray encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A positive margin lets points fall outside the tile, a negative one keeps them away from its
// edges: 40 gives -40 to 296, -20 gives 20 to 236.
QPointF randomPoint(QRandomGenerator& random, double margin = 40)
{
    return QPointF(-margin + random.bounded(tileSize + 2 * margin),
                   -margin + random.bounded(tileSize + 2 * margin));
}

// A smooth random field: bilinear interpolation of a random lattice, summed over octaves.
class FractalNoise {
public:
    explicit FractalNoise(quint32 seed) : m_random(seed)
    {
        for (int o = 0; o < octaves; ++o) {
            // One lattice point more than cells per side, because at() also reads the right and
            // lower neighbour of a cell. The sizes run from 5 x 5 points in the first octave to
            // 257 x 257 in the seventh.
            const int cells = (4 << o) + 1;
            m_lattice[o].resize(cells * cells);
            for (float& v : m_lattice[o])
                v = float(m_random.generateDouble());
        }
    }
    // About 0 ... 1 at (x, y) in 0 ... tileSize.
    float at(int x, int y) const
    {
        float sum = 0, weight = 0, amplitude = 1;
        for (int o = 0; o < octaves; ++o) {
            const int cells = 4 << o;
            // Turns the pixel into lattice units: x = 96 in the first octave is 96 * 4 / 256 =
            // 1.5, so cell 1 and halfway to point 2. x = 255 gives 3.98, whose right neighbour is
            // the last point, 4.
            const float fx = float(x) * cells / tileSize, fy = float(y) * cells / tileSize;
            const int ix = int(fx), iy = int(fy);
            const float tx = fx - ix, ty = fy - iy;
            const auto v = [&](int i, int j) { return m_lattice[o][j * (cells + 1) + i]; };
            const float top = v(ix, iy) * (1 - tx) + v(ix + 1, iy) * tx;
            const float bottom = v(ix, iy + 1) * (1 - tx) + v(ix + 1, iy + 1) * tx;
            sum += amplitude * (top * (1 - ty) + bottom * ty);
            weight += amplitude;
            // Finer octaves count less: 1, 0.7, 0.49 and so on. Dividing by the summed weights at
            // the end brings the result back to the range of the lattice values.
            amplitude *= 0.7f;
        }
        return sum / weight;
    }

private:
    static constexpr int octaves = 7;
    QRandomGenerator m_random;
    std::vector<float> m_lattice[octaves];
};

} // namespace

QByteArray mapLikePng(int seed)
{
    // Spreads neighbouring seeds far apart; the product wraps around in 32 bits by design of
    // unsigned arithmetic. All shapes draw from this one generator, so an added or removed draw
    // changes everything painted after it.
    QRandomGenerator random(quint32(seed) * 2654435761u + 17);
    QImage image(tileSize, tileSize, QImage::Format_RGB32);
    image.fill(QColor(242, 239, 233)); // land
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Areas: parks, water, residential, each a random polygon.
    const QColor areas[] = {QColor(200, 250, 204), QColor(170, 211, 223), QColor(224, 223, 223),
                            QColor(173, 209, 158), QColor(255, 241, 186)};
    // The count is drawn once, in the loop's initialiser, and gives 2 to 5 areas; the loops below
    // work the same way.
    for (int a = 0, n = 2 + random.bounded(4); a < n; ++a) {
        QPolygonF polygon;
        const QPointF centre = randomPoint(random, 0);
        for (int v = 0, corners = 5 + random.bounded(6); v < corners; ++v) {
            // The corners go round the centre in equal steps and only the radius varies, from 30
            // to 99, so the outline is uneven but does not cross itself.
            const double angle = 2 * M_PI * v / corners, radius = 30 + random.bounded(70);
            polygon << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        }
        painter.setBrush(areas[random.bounded(int(std::size(areas)))]);
        painter.drawPolygon(polygon);
    }
    // Buildings: small rotated boxes with an outline.
    painter.setPen(QPen(QColor(196, 182, 171), 1));
    painter.setBrush(QColor(217, 208, 201));
    for (int b = 0, n = 80 + random.bounded(120); b < n; ++b) {
        // Without save and restore the shifts and turns would add up from one building to the
        // next.
        painter.save();
        painter.translate(randomPoint(random, 0));
        painter.rotate(random.bounded(90));
        painter.drawRect(QRectF(0, 0, 6 + random.bounded(14), 6 + random.bounded(12)));
        painter.restore();
    }
    // Roads: curves drawn twice, a darker casing under the fill.
    struct RoadKind {
        QColor casing, fill;
        double width;
    };
    const RoadKind kinds[] = {{QColor(190, 180, 170), QColor(255, 255, 255), 5},
                              {QColor(200, 150, 90), QColor(252, 214, 164), 8},
                              {QColor(180, 120, 80), QColor(247, 250, 191), 10}};
    for (int r = 0, n = 6 + random.bounded(8); r < n; ++r) {
        const RoadKind& kind = kinds[random.bounded(int(std::size(kinds)))];
        QPainterPath road(randomPoint(random));
        road.cubicTo(randomPoint(random), randomPoint(random), randomPoint(random));
        // drawPath also fills with the current brush, so the building colour would otherwise flood
        // the area enclosed by a curve.
        painter.setBrush(Qt::NoBrush);
        // Two pixels wider than the fill drawn over it, which leaves one pixel of casing on each
        // side.
        painter.setPen(QPen(kind.casing, kind.width + 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(road);
        painter.setPen(QPen(kind.fill, kind.width, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(road);
    }
    // Labels.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(QColor(60, 60, 60));
    static const char* const names[] = {"Hauptstraße", "Am Markt",   "Lindenweg", "Parkallee",
                                        "Bahnhof",     "Kirchplatz", "Mühlbach",  "Schulstraße"};
    for (int l = 0, n = 3 + random.bounded(4); l < n; ++l)
        painter.drawText(randomPoint(random, -20),
                         QString::fromUtf8(names[random.bounded(int(std::size(names)))]));
    painter.end();
    // 8-bit palette, as map renderers store their tiles.
    return encode(image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither), "PNG", -1);
}

QByteArray photoLikeJpeg(int seed)
{
    const FractalNoise noise(quint32(seed) * 2246822519u + 5);
    QRandomGenerator grain(quint32(seed) + 99);
    QImage image(tileSize, tileSize, QImage::Format_RGB32);
    // Aerial-photo colours: fields, woods and roofs by the field's value, with fine grain on top.
    for (int y = 0; y < tileSize; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < tileSize; ++x) {
            // Averaged noise crowds around 0.5, so the contrast is tripled about that value: 0.4
            // becomes 0.2, and anything below 1/3 or above 2/3 ends at 0 or 1.
            const float v = std::clamp((noise.at(x, y) - 0.5f) * 3.0f + 0.5f, 0.0f, 1.0f);
            // One draw from -10 to 9 for all three channels, so the grain changes the brightness
            // and hardly the hue.
            const float g = float(grain.bounded(20)) - 10;
            // Woods (dark green) to fields (green) to bare ground and roofs (beige).
            const float t = v < 0.5f ? v * 2 : (v - 0.5f) * 2;
            const auto ramp = [&](float woods, float fields, float ground) {
                return int((v < 0.5f ? woods + (fields - woods) * t : fields + (ground - fields) * t) + g);
            };
            const int r = ramp(40, 118, 196), gr = ramp(72, 146, 180), b = ramp(36, 72, 150);
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(gr, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return encode(image, "JPEG", 85);
}

// make runs on several threads at the same time, so it must not touch shared state without
// protection. ok requires every tile to be written in full.
TreeFigures writeTree(const QString& root, const QList<Tile>& tiles, QByteArray (*make)(int))
{
    const QDir dir(root);
    // The folders are made before any thread starts, so the workers only have to open files. A
    // failure here returns empty figures with ok false.
    for (const Tile& tile : tiles) {
        if (!dir.mkpath(QStringLiteral("%1/%2").arg(tile.zoom).arg(tile.x)))
            return {};
    }
    std::atomic<int> next{0}, written{0};
    std::atomic<qint64> bytes{0};
    std::vector<std::thread> workers;
    for (int w = 0, n = usableCores(); w < n; ++w) {
        workers.emplace_back([&] {
            // The atomic increment hands each index to exactly one worker, so faster threads take
            // more tiles. A worker ends when it draws an index past the list.
            for (int k; (k = next++) < tiles.size();) {
                const QByteArray data = make(k);
                QFile file(dir.filePath(tiles.at(k).path() + QStringLiteral(".png")));
                if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size()) {
                    ++written;
                    bytes += data.size();
                }
            }
        });
    }
    // The workers use next, written and bytes by reference, so they must have ended before the
    // totals are read and these variables go away.
    for (std::thread& worker : workers)
        worker.join();
    TreeFigures figures;
    figures.files = written;
    figures.bytes = bytes;
    figures.ok = written == tiles.size();
    return figures;
}

QList<QByteArray> readTree(const QString& root, const QList<Tile>& tiles)
{
    QList<QByteArray> data;
    data.reserve(tiles.size());
    for (const Tile& tile : tiles) {
        QFile file(QDir(root).filePath(tile.path() + QStringLiteral(".png")));
        // An unreadable file leaves an empty entry, so data.at(k) still belongs to tiles.at(k).
        data.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return data;
}

double singleThreadConversionRate(const QList<QByteArray>& images, const QString& dir)
{
    quintptr token = 0;
    const LogFn ignore = [](const QString&) {};
    // GDI+ has to be started before the first conversion. An empty list also gives 0.
    if (CheckGdipStatus(StartGdiplus(1, token), ignore) != 0 || images.isEmpty())
        return 0;
    QImage picture;
    QElapsedTimer timer;
    timer.start();
    // The timed loop covers decoding, encoding and storing k.png, with one picture object used
    // throughout. A single failure drops the whole figure, since a rate over fewer images would
    // mislead; 200 images in 4 s give 50.
    for (qsizetype k = 0; k < images.size(); ++k) {
        // True on failure.
        if (convertDataToPng(images.at(k), QDir(dir).filePath(QStringLiteral("%1.png").arg(k)), true, picture,
                             ignore))
            return 0;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    return seconds > 0 ? images.size() / seconds : 0;
}
