#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// Web Mercator tiling: zoom z has 2^z x 2^z tiles, x counted from the west (-180°), y from the north.
constexpr double maxLatitude = 85.0511287798066; // the edge of the square world
constexpr int maxTileZoom = 30;

struct GeoBox { // degrees of WGS 84
    double west = 0, south = 0, east = 0, north = 0;
};
struct ZoomRange {
    int min = 0, max = 0;
};
struct TileRange { // all tiles x in [xMin, xMax], y in [yMin, yMax] at one zoom
    int zoom = 0;
    quint32 xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    quint64 count() const;
};

struct TileNumber { // one tile: zoom, x, y
    int zoom = 0;
    quint32 x = 0, y = 0;

    bool operator==(const TileNumber& other) const = default;
};

double tileXAt(double longitude, int zoom);  // fractional tile x of a longitude
double tileYAt(double latitude, int zoom);   // fractional tile y; latitude clamped to ±maxLatitude
double longitudeAtTileX(double x, int zoom); // inverse of tileXAt
double latitudeAtTileY(double y, int zoom);  // inverse of tileYAt
// The tiles a box touches at one zoom (an edge that lies on a tile border does not take in the
// next tile; longitude 180 and latitude -maxLatitude belong to the last tile).
TileRange tilesInBox(const GeoBox& box, int zoom);
// A box whose west edge lies east of its east edge crosses the date line (180°).
bool crossesDateLine(const GeoBox& box);
// The box as boxes that do not cross the date line: itself, or its parts west and east of 180°.
QList<GeoBox> splitAtDateLine(const GeoBox& box);
// The tiles a box touches at one zoom as ranges of ascending x that share no tile: one range, or two
// for a box across the date line whose sides do not meet in a tile.
QList<TileRange> tileRangesInBox(const GeoBox& box, int zoom);
// The outer edges of a range of tiles, in degrees.
GeoBox boxOfTiles(const TileRange& range);
// "W,S,E,N" in degrees (a '.' as decimal point); W > E crosses the date line. nullopt and a German
// reason in *error when malformed, written with decimal commas (the reason shows the form with points),
// out of range (|lon| > 180, |lat| > maxLatitude), without width (W = E) or turned around (S >= N).
std::optional<GeoBox> parseGeoBox(const QString& text, QString* error);
// The point form of a box written with decimal commas ("13,08 52,33 13,77 52,68", "13,08,52,33,13,77,52,68";
// "W,S,O,N" when the numbers cannot be told apart, as in "13,08,52,33"); empty when the text does not
// look like that.
QString decimalCommaPointForm(const QString& text);
// "MIN-MAX" or a single "Z", 0..maxTileZoom, MIN <= MAX; nullopt and a German reason otherwise.
std::optional<ZoomRange> parseZoomRange(const QString& text, QString* error);
// The tile ranges of a box at every zoom of a range, lowest zoom first (two at a zoom where
// tileRangesInBox gives two).
QList<TileRange> tilesInBox(const GeoBox& box, const ZoomRange& zooms);
