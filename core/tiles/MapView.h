#pragma once

#include "core/geo/TileArea.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Tiles are drawn 256 pixels wide.
constexpr int tilePixels = 256;

// What a map window shows: one zoom, the world pixel at the middle of the view and the view's size.
// World pixels count from the north-west corner of the world, 256 * 2^zoom of them on each side.
// Pixel positions in the view count from its top left corner.
class MapView final {
public:
    MapView() = default;
    MapView(int zoom, QPointF centre, QSizeF size);
    // The view of that size that shows the whole box at the highest zoom where it fits, centred on it
    // (a box across the date line spans the world's width).
    static MapView showing(const GeoBox& box, QSizeF size);

    int zoom() const { return m_zoom; }
    QPointF centre() const { return m_centre; }
    QSizeF size() const { return m_size; }
    double worldPixels() const;

    void resize(QSizeF size);
    // Moves the map with the pointer: the content follows a drag by delta.
    void pan(QPointF delta);
    // Changes the zoom by steps (negative: out) keeping the place under point where it is.
    void zoomAbout(QPointF point, int steps);
    // Shows the place of longitude/latitude in the middle.
    void centreOn(double longitude, double latitude);

    QPointF worldAt(QPointF point) const;      // world pixel under a view point
    QPointF pointAtWorld(QPointF world) const; // view point of a world pixel
    QPointF tileAt(QPointF point) const;       // fractional tile x, y under a view point
    QPointF degreesAt(QPointF point) const;    // longitude, latitude under a view point
    QPointF pointAtDegrees(double longitude, double latitude) const;
    // The tiles the view touches (clamped to the world); false when it shows none.
    bool visibleTiles(TileRange* range) const;
    // Where a tile of the shown zoom is drawn.
    QRectF tileRect(quint32 x, quint32 y) const;

    // The box between two view points, corners in either order, clamped to the world.
    GeoBox boxBetween(QPointF a, QPointF b) const;
    // Where a box is drawn.
    QRectF rectOfBox(const GeoBox& box) const;

private:
    void clampCentre();

    int m_zoom = 0;
    QPointF m_centre{128, 128};
    QSizeF m_size{256, 256};
};
