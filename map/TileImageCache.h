#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <functional>

struct TileKey {
    int zoom = 0;
    quint32 x = 0, y = 0;
    bool tinted = false; // the copy that stands in for a missing tile of a higher zoom
    bool operator==(const TileKey&) const = default;
};
inline size_t qHash(const TileKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.zoom, key.x, key.y, key.tinted);
}

// The tile file decoded at the size it is drawn at. A file that holds no image is a 1 x 1 image; one
// whose header announces more than 4096 pixels on a side is not decoded but drawn as a marked gap.
QImage decodeTile(const QString& path);

// Decoded tiles of one map type, bounded in bytes and dropped least recently used first. Files are
// read and decoded on worker threads; painting only looks the images up.
class TileImageCache final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TileImageCache)

public:
    static constexpr qint64 defaultBoundBytes = 200LL * 1024 * 1024;

    explicit TileImageCache(qint64 boundBytes = defaultBoundBytes, QObject* parent = nullptr);
    ~TileImageCache() override;

    // Tiles are read from mapTypeDir/zoom/x/y.png; a new folder empties the cache.
    void setMapTypeDir(const QString& mapTypeDir);
    // Tiles are read through read (called on worker threads) instead; the cache is emptied.
    void setReader(std::function<QByteArray(int zoom, quint32 x, quint32 y)> read);
    // The decoded tile, or nullptr when it is not decoded (yet). A tile that could not be decoded is a
    // null image.
    const QImage* image(int zoom, quint32 x, quint32 y);
    // The decoded tile with tint blended in once, so painting a gap blends nothing; nullptr when the
    // tile is not decoded (yet).
    const QImage* tintedImage(int zoom, quint32 x, quint32 y, QColor tint);
    // Asks for the tile to be decoded, unless it is decoded or on its way.
    void request(int zoom, quint32 x, quint32 y);
    // Drops the requests not started yet (the view moved on).
    void cancelWaiting();
    // Forgets the tiles of a column whose files changed.
    void dropColumn(int zoom, quint32 x);
    qint64 bytesHeld() const { return qint64(m_images.totalCost()) * 1024; }
    // Waits for the decoding under way; for benchmarks and tests that need a warm cache.
    void waitForDecoding();

signals:
    void tileDecoded(int zoom, quint32 x, quint32 y);

private:
    void store(quint64 generation, const TileKey& key, const QImage& image);

    QThreadPool m_pool;
    QCache<TileKey, QImage> m_images; // cost in KiB
    QSet<TileKey> m_waiting;
    QString m_dir;
    std::function<QByteArray(int, quint32, quint32)> m_read; // when set, instead of m_dir
    quint64 m_generation = 0;                                // counts folder changes
};
