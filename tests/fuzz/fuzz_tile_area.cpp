// An area and a zoom range as typed on the command line: "W,S,O,N" on the first line, the zoom range
// on the second; every box taken in gives tiles inside the world that cover it, also across the date
// line.
#include "core/geo/TileArea.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = text.indexOf(u'\n');
    QString error;
    const std::optional<GeoBox> box = parseGeoBox(text.left(newline), &error);
    if (!box && error.isEmpty())
        abort(); // refused without a reason
    const std::optional<ZoomRange> zooms =
        parseZoomRange(newline < 0 ? QStringLiteral("0") : text.mid(newline + 1), &error);
    if (!zooms && error.isEmpty())
        abort();
    if (zooms && (zooms->min < 0 || zooms->min > zooms->max || zooms->max > maxTileZoom))
        abort(); // a range outside 0..30 taken in
    if (!box)
        return 0;
    if (box->west == box->east || !(box->south < box->north) || std::abs(box->west) > 180 ||
        std::abs(box->east) > 180 || std::abs(box->south) > maxLatitude || std::abs(box->north) > maxLatitude)
        abort(); // a box without width, turned around or beyond the world taken in
    const ZoomRange range = zooms.value_or(ZoomRange{});
    for (int zoom = range.min; zoom <= range.max; ++zoom) {
        const quint64 side = quint64(1) << zoom;
        // Across the date line the box is its parts on each side; each part's tiles cover it.
        for (const GeoBox& part : splitAtDateLine(*box)) {
            if (!(part.west < part.east))
                abort(); // a part turned around
            const TileRange tiles = tilesInBox(part, zoom);
            if (tiles.xMin > tiles.xMax || tiles.yMin > tiles.yMax || tiles.xMax >= side ||
                tiles.yMax >= side)
                abort(); // tiles outside the world
            const GeoBox edges = boxOfTiles(tiles);
            const double slack = 1e-6;
            if (edges.west > part.west + slack || edges.east < part.east - slack ||
                edges.north < part.north - slack || edges.south > part.south + slack)
                abort(); // tiles that do not cover the box
        }
        // The ranges that count the tiles: ascending, inside the world, no tile twice.
        const QList<TileRange> ranges = tileRangesInBox(*box, zoom);
        if (ranges.isEmpty() || ranges.size() > 2)
            abort();
        for (qsizetype k = 0; k < ranges.size(); ++k) {
            const TileRange& r = ranges.at(k);
            if (r.xMin > r.xMax || r.yMin > r.yMax || r.xMax >= side || r.yMax >= side)
                abort();
            if (k > 0 && ranges.at(k - 1).xMax >= r.xMin)
                abort(); // two ranges sharing a column
        }
    }
    return 0;
}
