/*
 * Copies the selected tiles of a folder tree into a package and sums up what happened. The walk
 * yields tiles through the read-ahead; each one is re-encoded if asked for, added to the package
 * and entered in the extent, from which the bounds and zoom levels of the metadata come. The
 * package stays uncommitted until the loop and the checks after it are through, so an earlier
 * return or a PackageError leaves the undoing to its destructor. The reason then stands in the
 * result's error.
 */
#include "package/TileExport.h"

#include "core/storage/TileTree.h"
#include "package/TilePackage.h"
#include "package/TileReadAhead.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>

namespace {

// The tiles written per zoom and their extent.
class ExportedExtent final {
public:
    void add(const TreeTile& tile)
    {
        // The first tile of a zoom sets all four edges; starting from zeros would pull the minima
        // to the north-west corner of the world.
        std::optional<TileRange>& range = m_ranges[tile.zoom];
        if (!range) {
            range = TileRange{tile.zoom, tile.x, tile.x, tile.y, tile.y};
            return;
        }
        range->xMin = std::min(range->xMin, tile.x);
        range->xMax = std::max(range->xMax, tile.x);
        range->yMin = std::min(range->yMin, tile.y);
        range->yMax = std::max(range->yMax, tile.y);
    }

    // The outer edges of all of them and their zoom levels; nullopt before the first tile.
    std::optional<std::pair<GeoBox, ZoomRange>> extent() const
    {
        std::optional<std::pair<GeoBox, ZoomRange>> result;
        for (const std::optional<TileRange>& range : m_ranges) {
            if (!range)
                continue;
            const GeoBox box = boxOfTiles(*range);
            if (!result) {
                result.emplace(box, ZoomRange{range->zoom, range->zoom});
                continue;
            }
            GeoBox& all = result->first;
            all = GeoBox{std::min(all.west, box.west), std::min(all.south, box.south),
                         std::max(all.east, box.east), std::max(all.north, box.north)};
            // m_ranges is indexed by zoom and read upwards, so the latest filled range has the
            // highest zoom: tiles at 3 and 5 give min 3 and max 5.
            result->second.max = range->zoom;
        }
        return result;
    }

private:
    std::array<std::optional<TileRange>, maxTileZoom + 1> m_ranges;
};

// Walks with the same selection as the export but only counts. The outcome of the walk is ignored:
// if it breaks off, the count reached so far is returned.
qint64 countTiles(const QString& dir, const TileSelection& selection)
{
    TileTreeWalk walk(dir, selection);
    qint64 total = 0;
    walk.walk([&total](const TreeTile&, int, const char*) {
        ++total;
        return true;
    });
    return total;
}

} // namespace

qint64 ExportResult::tiles() const
{
    qint64 sum = 0;
    for (const qint64 count : tilesPerZoom)
        sum += count;
    return sum;
}

QString defaultPackageName(const QString& dir)
{
    // The absolute path gives "." a real folder name, and cleaning drops a trailing slash, after
    // which fileName() would be empty: "osm/osm/" becomes "osm".
    return QFileInfo(QDir::cleanPath(QDir(dir).absolutePath())).fileName();
}

ExportResult exportTileTree(const ExportRequest& request, const ExportHooks& hooks)
{
    ExportResult result;
    const TileSelection selection(request.zooms, request.box);
    const QString dir = QDir::cleanPath(request.dir);
    TileTreeWalk walk(dir, selection);
    const qint64 total = hooks.countFirst ? countTiles(dir, selection) : -1;
    const auto skip = [&](const QString& path, const QString& reason) {
        ++result.skipped;
        if (hooks.skipped)
            hooks.skipped(path, reason);
    };

    try {
        // Opened before the export loop starts, so a foreign or unwritable package is refused
        // before a tile is read for it.
        TilePackage package(request.file, metadataFormat(request.format));
        result.updated = package.isUpdate();
        if (const QString problem = otherPackageProblem(
                request.file, package.metadata().value(QStringLiteral("name")),
                request.name.isEmpty() ? defaultPackageName(request.dir) : request.name, request.updateOther);
            !problem.isEmpty())
            throw PackageError(problem);
        ExportedExtent extent;
        qint64 done = 0;
        bool stopped = false;
        TileReadAhead ahead(walk, tileSizeLimit);
        while (const std::optional<TileReadAhead::Item> item = ahead.next()) {
            // An unreadable entry is reported but does not advance done, unlike a skipped tile,
            // which goes on to the progress call below.
            if (item->kind == TileReadAhead::Item::Kind::Unreadable) {
                skip(item->path, item->reason);
                continue;
            }
            if (item->kind == TileReadAhead::Item::Kind::SkippedTile) {
                skip(item->path, item->reason);
            } else if (const QByteArray data = request.format.kind == TileFormat::Kind::Png || !request.recode
                                                   ? item->data
                                                   : request.recode(item->data);
                       data.isEmpty()) {
                // Empty data from recode means this one tile could not be converted; the export
                // goes on without it.
                skip(item->path,
                     QStringLiteral("nicht als %1 zu schreiben").arg(metadataFormat(request.format)));
            } else {
                package.addTile(item->tile.zoom, item->tile.x, item->tile.y, data);
                extent.add(item->tile);
                ++result.tilesPerZoom[item->tile.zoom];
            }
            ++done;
            if (hooks.progress && !hooks.progress(done, std::max(total, done))) {
                stopped = true;
                break;
            }
        }
        // The walk is asked for its count and its error only once the read-ahead on it has
        // finished.
        const bool walked = ahead.finish();
        result.passedOver = walk.passedOver();
        // A stop is reported as such before the outcome of the walk is looked at.
        if (stopped) {
            result.error = result.updated
                               ? QStringLiteral("Abgebrochen: %1 bleibt, wie es war").arg(request.file)
                               : QStringLiteral("Abgebrochen: %1 wurde nicht angelegt").arg(request.file);
            return result;
        }
        if (!walked) {
            result.error = walk.error();
            return result;
        }
        const std::optional<std::pair<GeoBox, ZoomRange>> exported = extent.extent();
        // Also true when tiles were found but all of them were skipped; nothing is committed then.
        if (!exported) {
            result.error = QStringLiteral("Keine Kacheln in %1 gefunden (der Ordner eines Kartentyps "
                                          "mit Zoom/x/y.png darin, z. B. osm/osm)")
                               .arg(request.dir);
            return result;
        }
        // The folder name goes in as a fallback for a missing name, while givenName replaces a
        // stored one.
        ExportedMetadata metadata;
        metadata.name = defaultPackageName(request.dir);
        metadata.givenName = request.name;
        metadata.attribution = request.attribution;
        metadata.description = request.description;
        metadata.bounds = exported->first;
        metadata.zooms = exported->second;
        metadata.format = metadataFormat(request.format);
        package.commit(metadata);
    } catch (const PackageError& error) {
        result.error = error.reason();
        return result;
    }
    result.written = true;
    // Measured after commit(), when a new package has reached its final name.
    result.packageBytes = QFileInfo(request.file).size();
    return result;
}
