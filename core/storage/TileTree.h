#pragma once

#include "core/geo/TileArea.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

// The tiles of a tree an export takes: some or all zoom levels, at each all tiles or those a box
// touches.
class TileSelection final {
public:
    TileSelection(std::optional<ZoomRange> zooms, std::optional<GeoBox> box);

    bool takesZoom(int zoom) const { return zoom >= 0 && zoom <= maxTileZoom && !m_ranges[zoom].isEmpty(); }
    bool takesColumn(int zoom, quint32 x) const;
    bool takes(int zoom, quint32 x, quint32 y) const;

private:
    std::array<QList<TileRange>, maxTileZoom + 1> m_ranges; // two at a zoom for a box across the date line
};

// The number a folder or file of the tree is named with, below limit: decimal digits without a
// leading zero (only "0" itself begins with one), as the program writes them.
std::optional<quint32> treeNumber(std::string_view name, quint64 limit);

struct TreeTile {
    int zoom = 0;
    quint32 x = 0, y = 0;
};

// One map type's folder (DIR/zoom/x/y.png) read with readdir, in the order of zoom, x and y. Entries
// whose names do not fit the tree (not a number, x or y beyond the zoom's tiles, a zoom over
// maxTileZoom), symbolic links and anything but folders and files are passed over; nothing below
// DIR is followed through a link.
class TileTreeWalk final {
public:
    // Called for each tile the selection takes, with the open folder of its column and the file's
    // name in it; false stops the walk.
    using Visit = std::function<bool(const TreeTile& tile, int columnFd, const char* fileName)>;
    // Called for a folder of the tree that cannot be read, with the reason.
    using Unreadable = std::function<void(const QString& path, const QString& reason)>;

    TileTreeWalk(QString dir, const TileSelection& selection) : m_dir(std::move(dir)), m_selection(selection)
    {
    }

    // False when DIR itself cannot be read (error() tells why) or visit stopped the walk.
    bool walk(const Visit& visit, const Unreadable& unreadable = {});
    QString error() const { return m_error; }
    qint64 passedOver() const { return m_passedOver; }

    // The path of a tile below DIR, for messages.
    QString tilePath(const TreeTile& tile) const;

private:
    bool walkZoom(int rootFd, int zoom, const Visit& visit, const Unreadable& unreadable);
    bool walkColumn(int zoomFd, int zoom, quint32 x, const Visit& visit, const Unreadable& unreadable);

    QString m_dir;
    const TileSelection& m_selection;
    QString m_error;
    qint64 m_passedOver = 0;
};

// Reads a whole tile file from the folder it lies in: one open and, for a tile that fits the buffer, one
// read, into buffer (kept between calls). Not through a symbolic link. An empty result and a reason in *error
// when it cannot be read or holds more than sizeLimit bytes.
QByteArray readTileFile(int columnFd, const char* fileName, QByteArray& buffer, qsizetype sizeLimit,
                        QString* error);
