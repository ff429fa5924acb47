#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <vector>

struct TileRange;

// Which tiles of one map type the tree holds (mapTypeDir/zoom/x/y.png). Each folder is read once, as
// a whole, when first asked about; refresh() reads again only the folders whose modification time
// changed since, so a frame or a count never checks a file per tile.
class TileIndex final {
public:
    explicit TileIndex(const QString& mapTypeDir);
    // An index of a fixed set of tiles (a package's), which refresh() never changes.
    explicit TileIndex(const QList<struct TileNumber>& tiles);

    QString mapTypeDir() const { return m_dir; }
    bool contains(int zoom, quint32 x, quint32 y);
    // The y numbers of the tiles stored in one column, sorted.
    const std::vector<quint32>& column(int zoom, quint32 x);
    // How many tiles of the range are stored.
    quint64 countPresent(const TileRange& range);
    // The highest zoom below zoom whose tile covering (zoom, x, y) is stored; -1 when none is.
    int nearestLowerZoom(int zoom, quint32 x, quint32 y);

    // Reads the folders again that changed since they were read; true when the index changed. The
    // columns whose folder changed (tiles added, removed or written anew) go to changedColumns.
    struct ColumnNumber {
        int zoom = 0;
        quint32 x = 0;
    };
    bool refresh(QList<ColumnNumber>* changedColumns = nullptr);
    // False when a folder of the tree exists but could not be read.
    bool allReadable() const { return m_unreadable == 0; }

private:
    struct Folder {
        std::vector<quint32> numbers; // sorted: y of the tiles in a column, x of the columns of a zoom
        qint64 modified = 0;          // nanoseconds, -1 when the folder is missing
        bool recent = false;          // changed shortly before it was read: read again on refresh
        bool unreadable = false;
    };
    struct Zoom {
        Folder columns;
        QHash<quint32, Folder> tiles;
        bool loaded = false;
    };

    Zoom& zoomLevel(int zoom);
    bool hasColumn(Zoom& level, quint32 x) const;
    Folder& columnFolder(int zoom, quint32 x);
    QString zoomPath(int zoom) const;
    QString columnPath(int zoom, quint32 x) const;
    void readFolder(const QString& path, const char* suffix, Folder& folder);
    // Reads the folder again when it changed; true when it did.
    bool refreshFolder(const QString& path, const char* suffix, Folder& folder);

    QString m_dir;
    bool m_fixed = false;
    QHash<int, Zoom> m_zooms;
    int m_unreadable = 0;
};
