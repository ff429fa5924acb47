/*
 * Turns boxes in degrees into ranges of Web Mercator tiles and back, and reads boxes and zoom
 * ranges typed as text. A box text first passes decimalCommaPointForm, then parseDegrees for each
 * number and the range checks in parseGeoBox. From there tileRangesInBox splits the box at the
 * date line, and the single-zoom tilesInBox projects the edges of each part to fractional tile
 * numbers, which tileSpan snaps, rounds and clamps to whole tiles. Nothing is kept between calls
 * but the compiled patterns.
 */
#include "core/geo/TileArea.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Coordinates that land this close to a tile border count as on it: the rounding of the
// trigonometry, which grows with the number of tiles, and no more (under a tenth of a millimetre
// on the ground at any zoom).
double borderTolerance(int zoom)
{
    // In tile units: the second term doubles with each zoom while the first sets a floor, so the
    // result is about 1e-9 of a tile at zoom 0 and about 0.001 at zoom 30.
    return 1e-9 + std::ldexp(1e-12, zoom);
}

double tilesPerSide(int zoom)
{
    return std::ldexp(1.0, zoom);
}

double snapToBorder(double tile, int zoom)
{
    const double nearest = std::round(tile);
    return std::abs(tile - nearest) < borderTolerance(zoom) ? nearest : tile;
}

quint32 clampTile(double tile, int zoom)
{
    // Longitude 180 at zoom 2 gives 4.0, one past the last tile, and is pulled back to 3. Clamping
    // before the cast also keeps negative values out of quint32.
    const double last = tilesPerSide(zoom) - 1;
    return quint32(std::clamp(tile, 0.0, last));
}

// First and last tile a span [low, high) of fractional tile numbers touches; an upper edge on a
// border stays out of the next tile, but a span never touches fewer than one tile.
std::pair<quint32, quint32> tileSpan(double low, double high, int zoom)
{
    const quint32 first = clampTile(std::floor(snapToBorder(low, zoom)), zoom);
    const quint32 last = clampTile(std::ceil(snapToBorder(high, zoom)) - 1, zoom);
    // An empty span on a border would come out turned around: low = high = 2 gives first 2 and
    // last 1, and the maximum makes it tile 2 alone.
    return {first, std::max(first, last)};
}

std::optional<double> parseDegrees(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> parseZoom(const QString& text)
{
    // Three digits at most keep toInt from overflowing. A sign is refused, leading zeros are not:
    // "007" is zoom 7.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,3}$"));
    const QString trimmed = text.trimmed();
    if (!digits.match(trimmed).hasMatch())
        return std::nullopt;
    const int zoom = trimmed.toInt();
    if (zoom > maxTileZoom)
        return std::nullopt;
    return zoom;
}

// T has to be named at the call, as no argument reveals it. The reason is dropped when error is
// null.
template <typename T> std::optional<T> refuse(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

} // namespace

quint64 TileRange::count() const
{
    // Without this check the unsigned differences below would wrap round to huge counts.
    if (xMax < xMin || yMax < yMin)
        return 0;
    // At zoom 30 a side has 2^30 tiles: each factor fits 32 bits, but the product reaches 2^60,
    // hence the widening before multiplying.
    return quint64(xMax - xMin + 1) * quint64(yMax - yMin + 1);
}

double tileXAt(double longitude, int zoom)
{
    return (longitude + 180.0) / 360.0 * tilesPerSide(zoom);
}

double tileYAt(double latitude, int zoom)
{
    // The projection runs off to infinity at the poles. At maxLatitude mercator is π, which puts y
    // at 0 in the north and at 2^zoom in the south.
    const double clamped = std::clamp(latitude, -maxLatitude, maxLatitude);
    const double phi = clamped * std::numbers::pi / 180.0;
    const double mercator = std::asinh(std::tan(phi));
    return (1.0 - mercator / std::numbers::pi) / 2.0 * tilesPerSide(zoom);
}

double longitudeAtTileX(double x, int zoom)
{
    return x / tilesPerSide(zoom) * 360.0 - 180.0;
}

double latitudeAtTileY(double y, int zoom)
{
    const double mercator = std::numbers::pi * (1.0 - 2.0 * y / tilesPerSide(zoom));
    return std::atan(std::sinh(mercator)) * 180.0 / std::numbers::pi;
}

// Expects west <= east. A box from 170 to -170 at zoom 2 would give first 3 and last 0, which
// tileSpan raises to column 3 alone, so tileRangesInBox splits such boxes beforehand. North
// supplies yMin because y grows southwards.
TileRange tilesInBox(const GeoBox& box, int zoom)
{
    TileRange range;
    range.zoom = zoom;
    std::tie(range.xMin, range.xMax) = tileSpan(tileXAt(box.west, zoom), tileXAt(box.east, zoom), zoom);
    std::tie(range.yMin, range.yMax) = tileSpan(tileYAt(box.north, zoom), tileYAt(box.south, zoom), zoom);
    return range;
}

bool crossesDateLine(const GeoBox& box)
{
    return box.west > box.east;
}

// The part starting at -180 comes first, which gives tileRangesInBox its ascending x. West 180
// with east -180 yields an empty list.
QList<GeoBox> splitAtDateLine(const GeoBox& box)
{
    if (!crossesDateLine(box))
        return {box};
    // A side that begins or ends on the date line itself holds no area: it is left out, so it takes
    // in no column at the far edge of the world.
    QList<GeoBox> parts;
    if (box.east > -180.0)
        parts.append(GeoBox{-180.0, box.south, box.east, box.north});
    if (box.west < 180.0)
        parts.append(GeoBox{box.west, box.south, 180.0, box.north});
    return parts;
}

QList<TileRange> tileRangesInBox(const GeoBox& box, int zoom)
{
    const QList<GeoBox> parts = splitAtDateLine(box);
    if (parts.size() < 2)
        return parts.isEmpty() ? QList<TileRange>{} : QList<TileRange>{tilesInBox(parts.first(), zoom)};
    TileRange eastern = tilesInBox(parts.at(0), zoom);
    const TileRange western = tilesInBox(parts.at(1), zoom);
    // Widening x is enough, since both sides cover the same rows. From 170 to -170, zoom 1 gives
    // columns 0 and 1, merged to 0..1; zoom 2 gives 0 and 3, which stay two ranges.
    if (western.xMin <= eastern.xMax + 1) { // the sides meet: every column once
        eastern.xMax = western.xMax;
        return {eastern};
    }
    return {eastern, western};
}

QList<TileRange> tilesInBox(const GeoBox& box, const ZoomRange& zooms)
{
    QList<TileRange> ranges;
    for (int zoom = zooms.min; zoom <= zooms.max; ++zoom)
        ranges.append(tileRangesInBox(box, zoom));
    return ranges;
}

GeoBox boxOfTiles(const TileRange& range)
{
    GeoBox box;
    box.west = longitudeAtTileX(range.xMin, range.zoom);
    // The far edge is the near edge of the following tile. When the box is turned back into tiles,
    // snapping puts this edge on the border again, so that tile stays out.
    box.east = longitudeAtTileX(double(range.xMax) + 1, range.zoom);
    box.north = latitudeAtTileY(range.yMin, range.zoom);
    box.south = latitudeAtTileY(double(range.yMax) + 1, range.zoom);
    return box;
}

QString decimalCommaPointForm(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("\\s*;\\s*|\\s+"));
    static const QRegularExpression commaNumber(QStringLiteral("^[+-]?\\d+,\\d+$"));
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    static const QRegularExpression fractionDigits(QStringLiteral("^0\\d+$"));
    // Four numbers apart by blanks or semicolons, some with a comma.
    const QStringList fields = text.trimmed().split(separators, Qt::SkipEmptyParts);
    if (fields.size() == 4 &&
        std::all_of(fields.cbegin(), fields.cend(),
                    [](const QString& field) {
                        return commaNumber.match(field).hasMatch() || whole.match(field).hasMatch();
                    }) &&
        text.contains(u',')) {
        QStringList points;
        for (const QString& field : fields)
            points << QString(field).replace(u',', u'.');
        return points.join(u',');
    }
    // Reached by texts separated by commas alone. There is at least one part even for empty text,
    // so cbegin() + 1 below stays in range.
    const QStringList parts = text.trimmed().split(u',');
    if (!std::all_of(parts.cbegin(), parts.cend(),
                     [](const QString& part) { return whole.match(part.trimmed()).hasMatch(); }))
        return {};
    // Eight whole numbers: four with their fractions.
    if (parts.size() == 8) {
        QStringList points;
        for (int k = 0; k < 8; k += 2)
            points << parts[k].trimmed() + u'.' + parts[k + 1].trimmed();
        return points.join(u',');
    }
    // Fraction digits after a comma ("08"), where no whole degree is written.
    if (std::any_of(parts.cbegin() + 1, parts.cend(),
                    [](const QString& part) { return fractionDigits.match(part.trimmed()).hasMatch(); }))
        return QStringLiteral("W,S,O,N");
    return {};
}

std::optional<GeoBox> parseGeoBox(const QString& text, QString* error)
{
    // Must come before the split: "13,08,52,33" would otherwise pass as the valid box W 13, S 8, E
    // 52, N 33, and eight numbers would only be told that four are needed.
    if (const QString points = decimalCommaPointForm(text); !points.isEmpty())
        return refuse<GeoBox>(
            error,
            QStringLiteral("Im Gebiet \"%1\" steht ein Dezimalkomma: Zahlen mit Punkt "
                           "schreiben, Kommas nur zwischen W,S,O,N, also %2")
                .arg(text, points == u"W,S,O,N" ? QStringLiteral("etwa 13.08,52.33,13.77,52.68") : points));
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return refuse<GeoBox>(
            error,
            QStringLiteral("Das Gebiet braucht vier Zahlen West,Süd,Ost,Nord mit Kommas dazwischen: \"%1\"")
                .arg(text));
    double values[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> value = parseDegrees(parts[i]);
        if (!value)
            return refuse<GeoBox>(
                error, QStringLiteral("Keine Zahl im Gebiet (Dezimalpunkt ist '.'): \"%1\"").arg(parts[i]));
        values[i] = *value;
    }
    const GeoBox box{values[0], values[1], values[2], values[3]};
    if (std::abs(box.west) > 180 || std::abs(box.east) > 180)
        return refuse<GeoBox>(
            error, QStringLiteral("Die Länge muss zwischen -180 und 180 Grad liegen: \"%1\"").arg(text));
    if (std::abs(box.south) > maxLatitude || std::abs(box.north) > maxLatitude)
        return refuse<GeoBox>(
            error,
            QStringLiteral("Die Breite muss zwischen -85.0511 und 85.0511 Grad liegen: \"%1\"").arg(text));
    // Equality is refused too, so a box without height does not pass.
    if (box.south >= box.north)
        return refuse<GeoBox>(
            error,
            QStringLiteral("Das Gebiet ist verdreht: Süd muss kleiner als Nord sein: \"%1\"").arg(text));
    // From 180° east across the date line to -180° is no width either.
    if (box.west == box.east || (box.west == 180.0 && box.east == -180.0))
        return refuse<GeoBox>(
            error, QStringLiteral("Das Gebiet hat keine Breite: West und Ost sind gleich: \"%1\"").arg(text));
    return box;
}

std::optional<ZoomRange> parseZoomRange(const QString& text, QString* error)
{
    // The typed text is filled in last, so a "%1" inside it is not replaced by the zoom limit.
    const QString reason =
        QStringLiteral("Die Zoomstufen müssen MIN-MAX oder eine Zahl zwischen 0 und %1 sein: \"%2\"")
            .arg(maxTileZoom)
            .arg(text);
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() > 2)
        return refuse<ZoomRange>(error, reason);
    // For a single number first and last are the same part, so "5" becomes 5 to 5. "-5" splits
    // into an empty part and "5" and is refused.
    const std::optional<int> low = parseZoom(parts.first());
    const std::optional<int> high = parseZoom(parts.last());
    if (!low || !high)
        return refuse<ZoomRange>(error, reason);
    if (*low > *high)
        return refuse<ZoomRange>(
            error, QStringLiteral("Die kleinste Zoomstufe ist größer als die größte: \"%1\"").arg(text));
    return ZoomRange{*low, *high};
}
