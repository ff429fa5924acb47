#include "core/tiles/AreaChoice.h"

#include "core/tiles/TileIndex.h"

std::optional<AreaChoice> readAreaChoice(const QStringList& fields, int minZoom, int maxZoom, QString* error)
{
    QStringList numbers;
    // Each field's own comma becomes a point before the join, because commas then separate the
    // four numbers: "7,5" would otherwise read as two of them.
    for (const QString& field : fields)
        numbers << QString(field).replace(u',', u'.');
    const std::optional<GeoBox> box = parseGeoBox(numbers.join(u','), error);
    if (!box)
        return std::nullopt;
    const std::optional<ZoomRange> zooms =
        parseZoomRange(QStringLiteral("%1-%2").arg(minZoom).arg(maxZoom), error);
    if (!zooms)
        return std::nullopt;
    return AreaChoice{*box, *zooms};
}

QStringList areaFields(const GeoBox& box)
{
    QStringList fields;
    for (const double degrees : {box.west, box.south, box.east, box.north})
        fields << QString::number(degrees, 'f', 6);
    return fields;
}

QList<AreaCount> countArea(TileIndex& index, const AreaChoice& area)
{
    QList<AreaCount> counts;
    for (const TileRange& range : tilesInBox(area.box, area.zooms)) {
        if (!counts.isEmpty() && counts.last().zoom == range.zoom) { // the other side of the date line
            counts.last().tiles += range.count();
            counts.last().present += index.countPresent(range);
        } else {
            counts.append({range.zoom, range.count(), index.countPresent(range)});
        }
    }
    return counts;
}

AreaCount totalOf(const QList<AreaCount>& counts)
{
    // Zoom -1 marks the sum, which belongs to no single level; an empty list gives zero for both
    // counts.
    AreaCount total{-1, 0, 0};
    for (const AreaCount& count : counts) {
        total.tiles += count.tiles;
        total.present += count.present;
    }
    return total;
}
