#include "core/tiles/MapView.h"

#include <algorithm>
#include <cmath>

MapView::MapView(int zoom, QPointF centre, QSizeF size)
    : m_zoom(std::clamp(zoom, 0, maxTileZoom)), m_centre(centre), m_size(size)
{
    clampCentre();
}

MapView MapView::showing(const GeoBox& box, QSizeF size)
{
    const double west = crossesDateLine(box) ? -180.0 : box.west;
    const double east = crossesDateLine(box) ? 180.0 : box.east;
    // Extent in pixels of zoom 0; the view keeps a tenth free around the box.
    const QPointF northWest(tileXAt(west, 0) * tilePixels, tileYAt(box.north, 0) * tilePixels);
    const QPointF southEast(tileXAt(east, 0) * tilePixels, tileYAt(box.south, 0) * tilePixels);
    const double width = std::max(southEast.x() - northWest.x(), 1e-12);
    const double height = std::max(southEast.y() - northWest.y(), 1e-12);
    const double scale = 0.9 * std::min(size.width() / width, size.height() / height);
    const int zoom = std::clamp(int(std::floor(std::log2(std::max(scale, 1.0)))), 0, maxTileZoom);
    return MapView(zoom, (northWest + southEast) / 2 * std::ldexp(1.0, zoom), size);
}

double MapView::worldPixels() const
{
    return std::ldexp(double(tilePixels), m_zoom);
}

void MapView::clampCentre()
{
    const double world = worldPixels();
    m_centre.setX(std::clamp(m_centre.x(), 0.0, world));
    m_centre.setY(std::clamp(m_centre.y(), 0.0, world));
}

void MapView::resize(QSizeF size)
{
    m_size = size;
}

void MapView::pan(QPointF delta)
{
    // The centre moves against the drag: pulling the map to the right brings places further west
    // into the middle.
    m_centre -= delta;
    clampCentre();
}

void MapView::zoomAbout(QPointF point, int steps)
{
    const int zoom = std::clamp(m_zoom + steps, 0, maxTileZoom);
    if (zoom == m_zoom)
        return;
    const QPointF offset = point - QPointF(m_size.width() / 2, m_size.height() / 2);
    // Must be computed before m_zoom and m_centre change, as worldAt uses the old centre. In a
    // view 256 wide centred on 128, point 192 has offset 64 and lies on world pixel 192; one step
    // in makes that 384, and the centre becomes 320.
    const QPointF world = worldAt(point) * std::ldexp(1.0, zoom - m_zoom);
    m_zoom = zoom;
    m_centre = world - offset;
    clampCentre();
}

void MapView::centreOn(double longitude, double latitude)
{
    m_centre = QPointF(tileXAt(longitude, m_zoom), tileYAt(latitude, m_zoom)) * tilePixels;
    clampCentre();
}

QPointF MapView::worldAt(QPointF point) const
{
    return m_centre + point - QPointF(m_size.width() / 2, m_size.height() / 2);
}

QPointF MapView::pointAtWorld(QPointF world) const
{
    return world - m_centre + QPointF(m_size.width() / 2, m_size.height() / 2);
}

QPointF MapView::tileAt(QPointF point) const
{
    return worldAt(point) / tilePixels;
}

QPointF MapView::degreesAt(QPointF point) const
{
    const double world = worldPixels();
    // A point beyond the edge of the world gets the degrees of the nearest edge.
    const QPointF inWorld(std::clamp(worldAt(point).x(), 0.0, world),
                          std::clamp(worldAt(point).y(), 0.0, world));
    return {longitudeAtTileX(inWorld.x() / tilePixels, m_zoom),
            latitudeAtTileY(inWorld.y() / tilePixels, m_zoom)};
}

QPointF MapView::pointAtDegrees(double longitude, double latitude) const
{
    return pointAtWorld(QPointF(tileXAt(longitude, m_zoom), tileYAt(latitude, m_zoom)) * tilePixels);
}

bool MapView::visibleTiles(TileRange* range) const
{
    const double last = std::ldexp(1.0, m_zoom) - 1;
    const QPointF topLeft = tileAt(QPointF(0, 0));
    const QPointF bottomRight = tileAt(QPointF(m_size.width(), m_size.height()));
    if (bottomRight.x() <= 0 || bottomRight.y() <= 0 || topLeft.x() > last + 1 || topLeft.y() > last + 1 ||
        m_size.isEmpty())
        return false;
    range->zoom = m_zoom;
    range->xMin = quint32(std::clamp(std::floor(topLeft.x()), 0.0, last));
    range->yMin = quint32(std::clamp(std::floor(topLeft.y()), 0.0, last));
    // The far edges are exclusive: a right edge at exactly 3.0 gives column 2, since tile 3 is not
    // touched, while 3.2 gives column 3.
    range->xMax = quint32(std::clamp(std::ceil(bottomRight.x()) - 1, 0.0, last));
    range->yMax = quint32(std::clamp(std::ceil(bottomRight.y()) - 1, 0.0, last));
    return true;
}

QRectF MapView::tileRect(quint32 x, quint32 y) const
{
    return {pointAtWorld(QPointF(double(x) * tilePixels, double(y) * tilePixels)),
            QSizeF(tilePixels, tilePixels)};
}

GeoBox MapView::boxBetween(QPointF a, QPointF b) const
{
    const QPointF first = degreesAt(a);
    const QPointF second = degreesAt(b);
    // Sorted in degrees rather than in view pixels, because latitude grows upwards while view y
    // grows downwards.
    return {std::min(first.x(), second.x()), std::min(first.y(), second.y()), std::max(first.x(), second.x()),
            std::max(first.y(), second.y())};
}

QRectF MapView::rectOfBox(const GeoBox& box) const
{
    return QRectF(pointAtDegrees(box.west, box.north), pointAtDegrees(box.east, box.south));
}
