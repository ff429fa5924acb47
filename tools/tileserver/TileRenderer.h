#pragma once

#include <QByteArray>
#include <QCache>
#include <QString>
#include <QStringList>
#include <optional>

struct TileAddress {
    int zoom = 0;
    int x = 0;
    int y = 0;
};

// The tile named by the last three components of a path, ".../zoom/x/y.ext"; nothing when they are
// not three whole numbers.
std::optional<TileAddress> tileAddressFromPath(const QString& path);

// A 256 x 256 tile showing a grid and "zoom/x/y", encoded in format ("PNG" or "JPEG"). A path that
// names no tile gives a tile showing the text instead. Needs a QGuiApplication (fonts).
QByteArray renderTile(const QString& label, const char* format);

// Renders tiles for paths and keeps the most recently used ones, up to a total size in bytes.
class TileCache final {
public:
    explicit TileCache(qsizetype maxBytes) : m_cache(maxBytes) {}
    TileCache(const TileCache&) = delete;
    TileCache& operator=(const TileCache&) = delete;

    QByteArray tile(const QString& path, const char* format);
    // Renders the tiles with these labels ("zoom/x/y") on all cores, so that a run over them later
    // measures the client, not the painting. Returns how many were rendered.
    int warm(const QStringList& labels, const char* format);
    int renderedCount() const { return m_rendered; }

private:
    static QString key(const QString& label, const char* format);

    QCache<QString, QByteArray> m_cache;
    int m_rendered = 0;
};
