#pragma once

#include "core/geo/TileArea.h"
#include "core/tiles/TileFormat.h"

#include <QMap>
#include <QString>
#include <functional>
#include <optional>

// One map type's folder of the tile tree to be exported into an MBTiles package.
struct ExportRequest {
    QString dir;  // DIR/zoom/x/y.png
    QString file; // the package, new or to be updated
    std::optional<ZoomRange> zooms;
    std::optional<GeoBox> box;
    QString name, attribution, description; // empty: not given
    bool updateOther = false;               // update a package whose name is another one
    TileFormat format;                      // PNG: the tiles copied byte for byte
    // Re-encodes one PNG of the tree for format (empty: it cannot be); needed for a format other
    // than PNG.
    std::function<QByteArray(QByteArrayView png)> recode;
};

struct ExportHooks {
    // Count the tiles before the export, so progress knows the total (a second walk of the folders).
    bool countFirst = false;
    // After each tile; total is -1 unless counted first. false stops the export, the package as before.
    std::function<bool(qint64 done, qint64 total)> progress;
    // A file or folder skipped, with the reason.
    std::function<void(const QString& path, const QString& reason)> skipped;
};

struct ExportResult {
    bool written = false;
    bool updated = false; // an existing package was updated
    QString error;        // why nothing was written
    QMap<int, qint64> tilesPerZoom;
    qint64 skipped = 0;    // tile files that are no whole PNG or cannot be read, folders unreadable
    qint64 passedOver = 0; // entries whose names do not fit the tree, links and other entries
    qint64 packageBytes = 0;

    qint64 tiles() const;
};

// Largest tile file an export reads; the tree holds none larger.
constexpr qsizetype tileSizeLimit = 32 * 1024 * 1024;

// Exports the tiles the request selects, byte for byte. On any failure, or when no tile was found,
// nothing is written: no new package appears, an existing one keeps its content.
ExportResult exportTileTree(const ExportRequest& request, const ExportHooks& hooks = {});

// The package's name when none is given: the folder's own name.
QString defaultPackageName(const QString& dir);
