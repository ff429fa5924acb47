#include "map/TileImageCache.h"

#include "core/io/RegularFile.h"
#include "core/threads/HandOff.h"
#include "core/tiles/MapView.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPen>

namespace {

// A tile announcing more pixels than this on a side is not decoded: a small file can announce an
// image of gigabytes.
constexpr int maxTileSide = 4096;

// A tile that is stored but not drawn: the gap's grey with a red cross over it.
QImage refusedTile()
{
    QImage image(tilePixels, tilePixels, QImage::Format_RGB32);
    image.fill(QColor(200, 200, 200));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(200, 0, 0), 3));
    painter.drawLine(0, 0, tilePixels - 1, tilePixels - 1);
    painter.drawLine(0, tilePixels - 1, tilePixels - 1, 0);
    return image;
}

// The hand-off of a decoding task to the pool: a key the task finds without reading what it holds.
const char decodingHandOff = 0;

QImage decodeTile(QImageReader& reader)
{
    reader.setAutoTransform(false);
    // Decoded at the size it is drawn at, so a large tile holds no more of the cache than a plain one.
    const QSize announced = reader.size();
    if (announced.width() > maxTileSide || announced.height() > maxTileSide)
        return refusedTile();
    if (announced.width() > tilePixels || announced.height() > tilePixels)
        reader.setScaledSize(QSize(tilePixels, tilePixels));
    QImage image = reader.read();
    if (image.isNull())
        return QImage(1, 1, QImage::Format_ARGB32_Premultiplied); // stands for "stored, but no image"
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

} // namespace

QImage decodeTile(const QString& path)
{
    // Opened without blocking: a FIFO at a tile's name would hold a decoding thread for good.
    QFile file(path);
    const int fd = openRegularForReading(path);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    QImageReader reader(&file);
    return decodeTile(reader);
}

TileImageCache::TileImageCache(qint64 boundBytes, QObject* parent) : QObject(parent)
{
    m_images.setMaxCost(qsizetype(std::max<qint64>(boundBytes / 1024, 1)));
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount() - 1));
}

TileImageCache::~TileImageCache()
{
    m_pool.clear();
    m_pool.waitForDone();
}

void TileImageCache::setMapTypeDir(const QString& mapTypeDir)
{
    cancelWaiting();
    ++m_generation; // tiles of the old folder still under way are dropped
    m_images.clear();
    m_dir = mapTypeDir.endsWith(u'/') ? mapTypeDir : mapTypeDir + u'/';
    m_read = nullptr;
}

void TileImageCache::setReader(std::function<QByteArray(int, quint32, quint32)> read)
{
    setMapTypeDir({});
    m_read = std::move(read);
}

const QImage* TileImageCache::image(int zoom, quint32 x, quint32 y)
{
    return m_images.object(TileKey{zoom, x, y});
}

const QImage* TileImageCache::tintedImage(int zoom, quint32 x, quint32 y, QColor tint)
{
    const TileKey key{zoom, x, y, true};
    if (const QImage* tinted = m_images.object(key))
        return tinted;
    const QImage* plain = image(zoom, x, y);
    if (!plain)
        return nullptr;
    auto* tinted = new QImage(plain->convertToFormat(QImage::Format_RGB32));
    QPainter painter(tinted);
    painter.fillRect(tinted->rect(), tint);
    painter.end();
    const qsizetype cost = qsizetype(std::max<qint64>(tinted->sizeInBytes() / 1024, 1));
    m_images.insert(key, tinted, cost);
    return m_images.object(key);
}

void TileImageCache::request(int zoom, quint32 x, quint32 y)
{
    const TileKey key{zoom, x, y};
    if (m_images.contains(key) || m_waiting.contains(key))
        return;
    m_waiting.insert(key);
    const QString path = m_dir + QStringLiteral("%1/%2/%3.png").arg(zoom).arg(x).arg(y);
    const quint64 generation = m_generation;
    QRunnable* decode = QRunnable::create([this, path, read = m_read, generation, key, zoom, x, y] {
        takeHandOff(&decodingHandOff);
        QImage image;
        if (read) {
            QByteArray data = read(zoom, x, y);
            QBuffer buffer(&data);
            QImageReader reader(&buffer);
            image = decodeTile(reader);
        } else {
            image = decodeTile(path);
        }
        handOff(this);
        QMetaObject::invokeMethod(
            this,
            [this, generation, key, image, zoom, x, y] {
                takeHandOff(this);
                store(generation, key, image);
                emit tileDecoded(zoom, x, y);
            },
            Qt::QueuedConnection);
    });
    handOff(&decodingHandOff);
    m_pool.start(decode);
}

void TileImageCache::store(quint64 generation, const TileKey& key, const QImage& image)
{
    if (generation != m_generation)
        return;
    m_waiting.remove(key);
    m_images.insert(key, new QImage(image), qsizetype(std::max<qint64>(image.sizeInBytes() / 1024, 1)));
}

void TileImageCache::cancelWaiting()
{
    // Decoding already started still delivers; what never started is asked for again when needed.
    m_pool.clear();
    m_waiting.clear();
}

void TileImageCache::dropColumn(int zoom, quint32 x)
{
    const QList<TileKey> keys = m_images.keys();
    for (const TileKey& key : keys) {
        if (key.zoom == zoom && key.x == x)
            m_images.remove(key);
    }
}

void TileImageCache::waitForDecoding()
{
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}
