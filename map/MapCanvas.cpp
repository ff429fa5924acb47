/*
 * Paints a tile map in layers and turns mouse, wheel and key input into moves of one shared view.
 * m_view converts between widget points, tiles and degrees, the index tells which tiles are
 * stored, and the cache hands out decoded images or takes a request and signals later, which leads
 * to a repaint. Code that changes the view ends in viewMoved(), while the overlay setters store
 * their value and call update(). The index may be null, and tiles, coverage and pointer reports
 * are then left out; the cache must exist.
 */
#include "map/MapCanvas.h"

#include "core/tiles/MapScale.h"
#include "core/tiles/TileIndex.h"
#include "map/TileImageCache.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// The alpha of 110 lets the map show through these three tints. The box and grid colours below are
// opaque, and paintEvent() gives the box filling an alpha of its own.
const QColor gapTint(40, 70, 160, 110);
const QColor storedColour(40, 170, 60, 110);
const QColor missingColour(210, 40, 40, 110);
const QColor boxColour(255, 140, 0);
const QColor gridColour(30, 30, 30);

// The square of a tile the tree holds nothing for.
const QBrush& checkPattern()
{
    // Built on the first call and reused after that. Two darker squares on the diagonal make the
    // 32-pixel image repeat without a seam.
    static const QBrush brush = [] {
        QImage pattern(32, 32, QImage::Format_RGB32);
        pattern.fill(QColor(200, 200, 200));
        QPainter painter(&pattern);
        painter.fillRect(0, 0, 16, 16, QColor(170, 170, 170));
        painter.fillRect(16, 16, 16, 16, QColor(170, 170, 170));
        return QBrush(pattern);
    }();
    return brush;
}

// Coverage of more tiles than this is not drawn (each would be far below a pixel).
constexpr quint64 maxCoverageCells = 4096ULL * 4096ULL;

} // namespace

MapCanvas::MapCanvas(TileIndex* index, TileImageCache* cache, QWidget* parent)
    : QWidget(parent), m_index(index), m_cache(cache)
{
    // Without tracking, move events come just while a button is held, and the pointer's place
    // would not be reported.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(256, 256);
    // Qt no longer clears the background before painting, so paintEvent() has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // update() calls made before the next paint are merged, so a burst of decoded tiles does not
    // cost a repaint per tile.
    connect(m_cache, &TileImageCache::tileDecoded, this, [this] { update(); });
}

void MapCanvas::setView(const MapView& view)
{
    m_view = view;
    // The view passed in may have been made for another size; it takes the widget's size before
    // anything is computed from it.
    m_view.resize(size());
    viewMoved();
}

void MapCanvas::setIndex(TileIndex* index)
{
    // The canvas keeps the bare pointer and does not own the index, so the owner must pass a new
    // one when it replaces the old.
    m_index = index;
    update();
}

void MapCanvas::setGridShown(bool shown)
{
    m_gridShown = shown;
    update();
}

void MapCanvas::setCoverageZoom(std::optional<int> zoom)
{
    m_coverageZoom = zoom;
    update();
}

void MapCanvas::setBox(std::optional<GeoBox> box)
{
    m_box = box;
    update();
}

void MapCanvas::setFailedTiles(const QList<TileNumber>& tiles)
{
    m_failedTiles = tiles;
    update();
}

void MapCanvas::drawFailedTiles(QPainter& painter)
{
    if (m_failedTiles.isEmpty())
        return;
    // darker() keeps the alpha of 110. Rebuilding the colour from red, green and blue alone makes
    // the outline opaque.
    const QColor border = missingColour.darker(150);
    painter.setPen(QPen(QColor(border.red(), border.green(), border.blue()), 1));
    const QRectF shown(QPointF(0, 0), size());
    for (const TileNumber& tile : m_failedTiles) {
        // The tile's side in pixels of the shown zoom, which doubles with each zoom step. A tile
        // of zoom 10 is a quarter of tilePixels wide at zoom 8 and four times tilePixels at zoom
        // 12. Its number times this side is its corner in world pixels.
        const double side = std::ldexp(double(tilePixels), m_view.zoom() - tile.zoom);
        const QPointF corner = m_view.pointAtWorld(QPointF(tile.x * side, tile.y * side));
        const QRectF area(corner, QSizeF(std::max(side, 3.0), std::max(side, 3.0))); // seen also when small
        if (!shown.intersects(area))
            continue;
        painter.fillRect(area, missingColour);
        painter.drawRect(area);
    }
}

void MapCanvas::viewMoved()
{
    // Has to come before the repaint: drawTile() requests again what the new view still needs, and
    // those requests must not be cancelled.
    m_cache->cancelWaiting(); // what left the view need not be decoded
    update();
    // The status bar follows the view: the place under the pointer, or the middle without one.
    reportPointer(rect().contains(m_pointer.toPoint()) ? m_pointer : QPointF(width() / 2.0, height() / 2.0));
    emit viewChanged();
}

// The order of the calls is the stacking order: tiles, coverage, grid, failed tiles, box, and on
// top the scale and the attribution. drawCoverage() reads m_coverageZoom without a check of its
// own, so the check here is needed.
void MapCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(120, 120, 120));
    drawTiles(painter);
    if (m_coverageZoom)
        drawCoverage(painter);
    if (m_gridShown)
        drawGrid(painter);
    drawFailedTiles(painter);
    if (m_box) {
        painter.setPen(QPen(boxColour, 2));
        for (const GeoBox& part : splitAtDateLine(*m_box)) { // an area across the date line: its two sides
            const QRectF area = m_view.rectOfBox(part);
            painter.fillRect(area, QColor(boxColour.red(), boxColour.green(), boxColour.blue(), 50));
            painter.drawRect(area);
        }
    }
    drawScaleAndAttribution(painter);
}

void MapCanvas::setAttribution(const QString& text)
{
    m_attribution = text;
    update();
}

void MapCanvas::drawScaleAndAttribution(QPainter& painter)
{
    const QColor backing(255, 255, 255, 190);
    const QFontMetrics metrics = painter.fontMetrics();
    const int margin = 6;
    // The scale holds for the latitude in the middle of the map.
    const ScaleBar bar = scaleBarFor(m_view.degreesAt(QPointF(width() / 2.0, height() / 2.0)).y(),
                                     m_view.zoom(), std::max(40, width() / 5));
    const int textWidth = metrics.horizontalAdvance(bar.label);
    // The backing is as wide as the wider of bar and label, plus 4 pixels on either side: a bar of
    // 100 pixels with a label of 60 gives 108.
    const QRect scaleArea(margin, height() - margin - metrics.height() - 8,
                          std::max(bar.pixels, textWidth) + 8, metrics.height() + 8);
    painter.fillRect(scaleArea, backing);
    painter.setPen(QPen(Qt::black, 2));
    const int base = scaleArea.bottom() - 3;
    const int left = scaleArea.left() + 4;
    painter.drawLine(left, base, left + bar.pixels, base);
    painter.drawLine(left, base - 5, left, base);
    painter.drawLine(left + bar.pixels, base - 5, left + bar.pixels, base);
    painter.drawText(QRect(left, scaleArea.top() + 1, scaleArea.width() - 8, metrics.height()), Qt::AlignLeft,
                     bar.label);
    if (m_attribution.isEmpty())
        return;
    // The attribution gets the width the scale leaves and is cut with an ellipsis beyond it. With
    // a map of 800 pixels and a scale box of 168, 608 remain for the text; its box then starts at
    // 178, and the scale box ends at 174.
    const QString text =
        metrics.elidedText(m_attribution, Qt::ElideRight, width() - scaleArea.width() - 4 * margin);
    const QRect textArea(width() - margin - metrics.horizontalAdvance(text) - 8,
                         height() - margin - metrics.height() - 4, metrics.horizontalAdvance(text) + 8,
                         metrics.height() + 4);
    painter.fillRect(textArea, backing);
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(textArea, Qt::AlignCenter, text);
}

void MapCanvas::drawTiles(QPainter& painter)
{
    TileRange range;
    if (!m_index || !m_view.visibleTiles(&range))
        return;
    // The counters are wider than the quint32 tile numbers, so counting past the upper bound
    // cannot wrap round to 0.
    for (quint64 y = range.yMin; y <= range.yMax; ++y) {
        for (quint64 x = range.xMin; x <= range.xMax; ++x)
            drawTile(painter, quint32(x), quint32(y));
    }
}

// Tries the decoded tile first, then the cut-out of a lower zoom, then the check pattern. Nothing
// is decoded here: a request is left with the cache, and tileDecoded brings the next paint.
void MapCanvas::drawTile(QPainter& painter, quint32 x, quint32 y)
{
    const int zoom = m_view.zoom();
    const QRectF target = m_view.tileRect(x, y);
    if (const QImage* image = m_cache->image(zoom, x, y)) {
        if (image->size() == target.size().toSize())
            painter.drawImage(target.topLeft(), *image); // unscaled: the fast path
        else
            painter.drawImage(target, *image);
        return;
    }
    const bool stored = m_index->contains(zoom, x, y);
    if (stored)
        m_cache->request(zoom, x, y);
    // Until it is decoded, and for good when it is missing, a lower zoom stands in for the tile.
    bool drawn = false;
    // Limits the requests to one per tile and paint. A stored tile has asked for itself, so its
    // ancestors are used just when already decoded. A missing tile asks for its nearest stored
    // ancestor, and the search goes on below that for an image that is ready now.
    bool asked = stored;
    for (int lower = m_index->nearestLowerZoom(zoom, x, y); lower >= 0 && !drawn;) {
        // Each zoom step halves the tile numbers. For x 2189 at zoom 12 and an ancestor at zoom
        // 10, the shift is 2 and the ancestor's x is 547. The tile lies 2189 - 2188 = 1 quarter
        // from its left edge, so a 256-pixel image is cut from pixel 64, 64 pixels wide.
        const int shift = zoom - lower;
        const quint32 ancestorX = x >> shift;
        const quint32 ancestorY = y >> shift;
        // The tint marks a real gap. A stored tile that merely waits for its decoding gets the
        // plain image.
        if (const QImage* image = stored ? m_cache->image(lower, ancestorX, ancestorY)
                                         : m_cache->tintedImage(lower, ancestorX, ancestorY, gapTint)) {
            const double part = double(image->width()) / std::ldexp(1.0, shift);
            const QRectF source((x - (ancestorX << shift)) * part, (y - (ancestorY << shift)) * part, part,
                                part);
            painter.drawImage(target, *image, source);
            drawn = true;
        } else {
            if (!asked)
                m_cache->request(lower, ancestorX, ancestorY);
            asked = true;
            // The numbers passed must belong to the zoom passed, hence the ancestor's own. A
            // negative result ends the loop.
            lower = m_index->nearestLowerZoom(lower, ancestorX, ancestorY);
        }
    }
    if (!drawn) {
        // Ties the pattern to the tile's corner, so that it moves with the map instead of standing
        // still while the view is panned.
        painter.setBrushOrigin(target.topLeft());
        painter.fillRect(target, checkPattern());
    }
}

// Draws the tiles of the coverage zoom as an image with one pixel per tile, first all missing,
// then the stored ones set, and scales that image onto the map in one call.
void MapCanvas::drawCoverage(QPainter& painter)
{
    if (!m_index)
        return;
    const int zoom = *m_coverageZoom;
    // Tiles of the coverage zoom along one side of a shown tile: 4 for zoom 12 over a view at zoom
    // 10, 0.25 for zoom 8.
    const double scale = std::ldexp(1.0, zoom - m_view.zoom());
    const double last = std::ldexp(1.0, zoom) - 1;
    const QPointF topLeft = m_view.tileAt(QPointF(0, 0)) * scale;
    const QPointF bottomRight = m_view.tileAt(QPointF(width(), height())) * scale;
    // A view beside the world must stop here, since the clamping below would turn it into tiles at
    // the edge.
    if (bottomRight.x() <= 0 || bottomRight.y() <= 0 || topLeft.x() > last + 1 || topLeft.y() > last + 1)
        return;
    // The far edge uses ceil minus 1 so that an edge exactly on a border adds no tile: 5.0 ends at
    // tile 4, 5.2 at tile 5. Clamping comes before the conversion, as a negative double has no
    // quint32 value.
    const TileRange range{zoom, quint32(std::clamp(std::floor(topLeft.x()), 0.0, last)),
                          quint32(std::clamp(std::ceil(bottomRight.x()) - 1, 0.0, last)),
                          quint32(std::clamp(std::floor(topLeft.y()), 0.0, last)),
                          quint32(std::clamp(std::ceil(bottomRight.y()) - 1, 0.0, last))};
    // Checked before the image is made: at the limit it already takes 4096 x 4096 x 4 bytes, or 64
    // MiB.
    if (range.count() > maxCoverageCells) {
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignTop | Qt::AlignLeft,
                         QStringLiteral("Abdeckung von Zoom %1 erst bei stärkerer Vergrößerung").arg(zoom));
        return;
    }
    const int columns = int(range.xMax - range.xMin + 1);
    const int rows = int(range.yMax - range.yMin + 1);
    QImage cells(columns, rows, QImage::Format_ARGB32_Premultiplied);
    cells.fill(missingColour);
    const QRgb stored = storedColour.rgba();
    // setPixel() writes the value as it is, so it must be premultiplied like the format: green 170
    // at alpha 110 becomes about 73. fill() with a QColor converts by itself.
    const QRgb storedPremultiplied = qPremultiply(stored);
    for (int column = 0; column < columns; ++column) {
        // The binary search relies on the column's y values being in ascending order; it skips the
        // rows above the view, and the loop stops below it.
        const std::vector<quint32>& ys = m_index->column(zoom, range.xMin + quint32(column));
        for (auto y = std::lower_bound(ys.begin(), ys.end(), range.yMin); y != ys.end() && *y <= range.yMax;
             ++y)
            cells.setPixel(column, int(*y - range.yMin), storedPremultiplied);
    }
    const double cell = tilePixels / scale;
    const QPointF origin = m_view.pointAtWorld(QPointF(range.xMin * cell, range.yMin * cell));
    painter.drawImage(QRectF(origin, QSizeF(columns * cell, rows * cell)), cells);
}

void MapCanvas::drawGrid(QPainter& painter)
{
    TileRange range;
    if (!m_view.visibleTiles(&range))
        return;
    // Opaque, on whole pixels: blending lines across the view would cost more than all the tiles.
    const QPoint topLeft = m_view.tileRect(range.xMin, range.yMin).topLeft().toPoint();
    const QPoint bottomRight = m_view.tileRect(range.xMax, range.yMax).bottomRight().toPoint();
    // Runs one past the last tile to draw its closing edge: tiles 3 to 5 get four lines. All lines
    // are counted in whole tiles from one rounded corner, which keeps their spacing even.
    for (quint64 x = range.xMin; x <= range.xMax + 1; ++x) {
        const int left = topLeft.x() + int(x - range.xMin) * tilePixels;
        painter.fillRect(QRect(left, topLeft.y(), 1, bottomRight.y() - topLeft.y()), gridColour);
    }
    for (quint64 y = range.yMin; y <= range.yMax + 1; ++y) {
        const int top = topLeft.y() + int(y - range.yMin) * tilePixels;
        painter.fillRect(QRect(topLeft.x(), top, bottomRight.x() - topLeft.x(), 1), gridColour);
    }
    painter.setPen(gridColour);
    // drawText() with a point takes the baseline, so the ascent is added to put the label below
    // the grid line.
    const double baseline = painter.fontMetrics().ascent() + 3;
    for (quint64 y = range.yMin; y <= range.yMax; ++y) {
        for (quint64 x = range.xMin; x <= range.xMax; ++x)
            painter.drawText(m_view.tileRect(quint32(x), quint32(y)).topLeft() + QPointF(4, baseline),
                             QStringLiteral("%1/%2/%3").arg(range.zoom).arg(x).arg(y));
    }
}

void MapCanvas::resizeEvent(QResizeEvent*)
{
    m_view.resize(size());
    viewMoved();
}

void MapCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_drag = event->modifiers().testFlag(Qt::ShiftModifier) ? Drag::Box : Drag::Pan;
    m_dragStart = m_dragLast = event->position();
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    // Set before the pan, because viewMoved() reports this point when it lies inside the widget.
    m_pointer = point;
    if (m_drag == Drag::Pan) {
        // The view moves by the way since the last event, not since the press, which would add up
        // the same distance again and again.
        m_view.pan(point - m_dragLast);
        viewMoved();
    } else if (m_drag == Drag::Box) {
        setBox(m_view.boxBetween(m_dragStart, point));
    }
    m_dragLast = point;
    if (m_drag != Drag::Pan) // a pan reported it already
        reportPointer(point);
}

void MapCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Drag drag = m_drag;
    // Cleared before the signal, so that a slot of boxDrawn finds no drag under way. The box is
    // set just before it is dereferenced.
    m_drag = Drag::None;
    if (drag == Drag::Box && event->position() != m_dragStart) {
        setBox(m_view.boxBetween(m_dragStart, event->position()));
        emit boxDrawn(*m_box);
    }
}

void MapCanvas::wheelEvent(QWheelEvent* event)
{
    // Fine-grained wheels and touch pads send parts of a step; they add up to whole steps.
    m_wheelRest += event->angleDelta().y();
    // One step is 120 units, and the division rounds towards zero, so the rest keeps its sign:
    // -150 gives one step out and leaves -30 for the next event.
    const int steps = m_wheelRest / 120;
    m_wheelRest -= steps * 120;
    if (steps == 0)
        return;
    m_pointer = event->position();
    m_view.zoomAbout(m_pointer, steps);
    viewMoved();
}

void MapCanvas::keyPressEvent(QKeyEvent* event)
{
    const QPointF middle(width() / 2.0, height() / 2.0);
    const QPointF about = rect().contains(m_pointer.toPoint()) ? m_pointer : middle;
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus is Shift and the equals key, so it zooms in without Shift as well.
    case Qt::Key_Equal:
        m_view.zoomAbout(about, 1);
        break;
    case Qt::Key_Minus:
        m_view.zoomAbout(about, -1);
        break;
    case Qt::Key_Left:
        // pan() moves the map's content, as in a drag: shifting it to the right brings the west
        // into view.
        m_view.pan(QPointF(keyPanPixels, 0));
        break;
    case Qt::Key_Right:
        m_view.pan(QPointF(-keyPanPixels, 0));
        break;
    case Qt::Key_Up:
        m_view.pan(QPointF(0, keyPanPixels));
        break;
    case Qt::Key_Down:
        m_view.pan(QPointF(0, -keyPanPixels));
        break;
    default:
        // Left to the base class, so that the key can travel on to the parent; the view has not
        // moved.
        QWidget::keyPressEvent(event);
        return;
    }
    viewMoved();
}

void MapCanvas::leaveEvent(QEvent* event)
{
    m_pointer = QPointF(-1, -1); // keys and set views now report the middle
    QWidget::leaveEvent(event);
}

void MapCanvas::reportPointer(QPointF point)
{
    m_pointer = point;
    if (!m_index)
        return;
    const QPointF degrees = m_view.degreesAt(point);
    const double last = m_view.worldPixels() / tilePixels - 1;
    const QPointF tile = m_view.tileAt(point);
    // The world has worldPixels / tilePixels tiles on a side, so four of them give 3 as the last
    // number. A point beside the world is reported with the nearest edge tile, and the clamping
    // keeps negative values out of the conversion.
    const quint32 x = quint32(std::clamp(std::floor(tile.x()), 0.0, last));
    const quint32 y = quint32(std::clamp(std::floor(tile.y()), 0.0, last));
    emit pointerMoved(degrees.x(), degrees.y(), m_view.zoom(), x, y, m_index->contains(m_view.zoom(), x, y));
}
