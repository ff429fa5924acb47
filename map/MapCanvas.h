#pragma once

#include "core/tiles/MapView.h"

#include <QPointF>
#include <QWidget>
#include <optional>

class TileImageCache;
class TileIndex;

// The map: tiles of the shown zoom from the cache, gaps from the nearest lower zoom scaled up and
// tinted, a grey check pattern where the tree holds nothing. Drag pans, the wheel and +/- zoom about
// the pointer, the arrow keys pan, Shift and drag draws the area box.
class MapCanvas final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MapCanvas)

public:
    MapCanvas(TileIndex* index, TileImageCache* cache, QWidget* parent = nullptr);

    const MapView& view() const { return m_view; }
    void setView(const MapView& view);
    void setIndex(TileIndex* index);
    void setGridShown(bool shown);
    // The zoom whose stored and missing tiles are shown in two colours; nullopt: none.
    void setCoverageZoom(std::optional<int> zoom);
    void setBox(std::optional<GeoBox> box);
    // Tiles whose request failed: marked in the colour of missing tiles, at any zoom.
    void setFailedTiles(const QList<TileNumber>& tiles);
    // The map type's attribution, shown at the bottom right; empty: none.
    void setAttribution(const QString& text);
    QString attribution() const { return m_attribution; }
    std::optional<GeoBox> box() const { return m_box; }

    static constexpr int keyPanPixels = 64;

signals:
    // The place under the pointer: degrees, the tile of the shown zoom there and whether it is stored.
    void pointerMoved(double longitude, double latitude, int zoom, quint32 x, quint32 y, bool stored);
    void boxDrawn(const GeoBox& box);
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void drawTiles(class QPainter& painter);
    void drawTile(QPainter& painter, quint32 x, quint32 y);
    void drawCoverage(QPainter& painter);
    void drawGrid(QPainter& painter);
    void drawFailedTiles(QPainter& painter);
    void drawScaleAndAttribution(QPainter& painter);
    void reportPointer(QPointF point);
    void viewMoved();

    TileIndex* m_index;
    TileImageCache* m_cache;
    MapView m_view;
    bool m_gridShown = false;
    std::optional<int> m_coverageZoom;
    std::optional<GeoBox> m_box;
    QList<TileNumber> m_failedTiles;
    QString m_attribution;
    enum class Drag { None, Pan, Box } m_drag = Drag::None;
    QPointF m_dragStart;
    QPointF m_dragLast;
    QPointF m_pointer{-1, -1}; // where the pointer was last seen; outside the map before that
    int m_wheelRest = 0;       // eighths of a degree not yet turned into a zoom step
};
