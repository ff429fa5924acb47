/*
 * Checks the conversions between points in the window, world pixels, tile numbers and degrees, and
 * what zooming, panning and fitting a box do to them. A view is a zoom, a centre in world pixels
 * and a window size; the world is 256 * 2^zoom pixels wide and high. The tests mostly go one way
 * and back again, so an error in either direction shows. Box tests also count tiles with
 * tilesInBox, which ties the view's degrees to the tile grid.
 */
#include "core/tiles/MapView.h"

#include <QTest>
#include <cmath>

// QTest keeps table cells as QVariant, so GeoBox must be a known metatype before it can be a
// column.
Q_DECLARE_METATYPE(GeoBox)

namespace {

// The tolerance is absolute, so it has to suit the unit: the default is meant for degrees, while
// pixel comparisons pass 1e-6. A NaN on either side fails, as the comparison is then false.
bool near(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

// The pixel, tile and degree maths of the map window.
class TestMapView final : public QObject {
    Q_OBJECT

private slots:
    void pointsAreTilesAndDegrees_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QPointF>("centre"); // world pixel in the middle of a 512 x 512 view
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QPointF>("tile");
        QTest::addColumn<QPointF>("degrees");
        QTest::newRow("zoom 0, middle")
            << 0 << QPointF(128, 128) << QPointF(256, 256) << QPointF(0.5, 0.5) << QPointF(0, 0);
        QTest::newRow("zoom 0, north-west corner")
            << 0 << QPointF(128, 128) << QPointF(128, 128) << QPointF(0, 0) << QPointF(-180, maxLatitude);
        QTest::newRow("zoom 1, south-east corner")
            << 1 << QPointF(256, 256) << QPointF(512, 512) << QPointF(2, 2) << QPointF(180, -maxLatitude);
        // World pixel = centre + point - half the view: 1024 + 0 - 256 = 768, and 768 / 256 = tile
        // 3. Of the 8 tiles at zoom 3 that is 3 / 8 * 360 - 180 = -45 degrees.
        QTest::newRow("zoom 3, a tile border") << 3 << QPointF(1024, 1024) << QPointF(0, 0) << QPointF(3, 3)
                                               << QPointF(-45, latitudeAtTileY(3, 3));
        QTest::newRow("zoom 10, Berlin")
            << 10 << QPointF(550.1297777777778 * 256, 335.8260846675106 * 256) << QPointF(256, 256)
            << QPointF(550.1297777777778, 335.8260846675106) << QPointF(13.405, 52.52);
        // Only the degrees clamp. The tile number runs on past the edge: world pixel y is 0 + 0 -
        // 256, thus tile -1, while the latitude stops at maxLatitude.
        QTest::newRow("zoom 2, beyond the north edge clamps")
            << 2 << QPointF(512, 0) << QPointF(256, 0) << QPointF(2, -1) << QPointF(0, maxLatitude);
        QTest::newRow("zoom 2, beyond the antimeridian clamps")
            << 2 << QPointF(1024, 512) << QPointF(511, 256) << QPointF(4 + 255.0 / 256, 2) << QPointF(180, 0);
    }
    void pointsAreTilesAndDegrees()
    {
        QFETCH(int, zoom);
        QFETCH(QPointF, centre);
        QFETCH(QPointF, point);
        QFETCH(QPointF, tile);
        QFETCH(QPointF, degrees);
        const MapView view(zoom, centre, QSizeF(512, 512));
        QVERIFY2(near(view.tileAt(point).x(), tile.x(), 1e-7) && near(view.tileAt(point).y(), tile.y(), 1e-7),
                 qPrintable(QStringLiteral("%1 %2").arg(view.tileAt(point).x()).arg(view.tileAt(point).y())));
        const QPointF at = view.degreesAt(point);
        QVERIFY2(near(at.x(), degrees.x(), 1e-7) && near(at.y(), degrees.y(), 1e-7),
                 qPrintable(QStringLiteral("%1 %2").arg(at.x(), 0, 'g', 15).arg(at.y(), 0, 'g', 15)));
        // Places on or beyond the edge are left out, because clamping gives many points the same
        // degrees and the way back cannot find the one it started from.
        if (std::abs(degrees.y()) < maxLatitude && std::abs(degrees.x()) < 180) {
            const QPointF back = view.pointAtDegrees(degrees.x(), degrees.y());
            QVERIFY(near(back.x(), point.x(), 1e-6) && near(back.y(), point.y(), 1e-6));
        }
    }

    void zoomKeepsThePlaceUnderThePointer_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<int>("zoom");
        QTest::newRow("in at a corner") << 1 << QPointF(40, 30) << 11;
        QTest::newRow("in three steps") << 3 << QPointF(300, 200) << 13;
        QTest::newRow("out") << -2 << QPointF(500, 10) << 8;
        // Of the 40 steps asked for, only those up to maxTileZoom are taken. The centre must be
        // scaled by the steps really taken, or the place under the pointer would move.
        QTest::newRow("in beyond zoom 30 stops there") << 40 << QPointF(256, 256) << maxTileZoom;
    }
    void zoomKeepsThePlaceUnderThePointer()
    {
        QFETCH(int, steps);
        QFETCH(QPointF, pointer);
        QFETCH(int, zoom);
        MapView view(10, QPointF(550.13 * 256, 335.83 * 256), QSizeF(512, 512));
        const QPointF before = view.degreesAt(pointer);
        view.zoomAbout(pointer, steps);
        QCOMPARE(view.zoom(), zoom);
        const QPointF after = view.degreesAt(pointer);
        QVERIFY(near(before.x(), after.x(), 1e-9) && near(before.y(), after.y(), 1e-9));
    }

    void zoomOutStopsAtTheWholeWorld()
    {
        MapView view(1, QPointF(300, 200), QSizeF(512, 512));
        // Only one of the five steps is possible. Keeping the place under the corner would put the
        // centre at (300 - 256) / 2 + 256 = 278, outside the 256 pixel world, so here staying on
        // the world comes before keeping the place.
        view.zoomAbout(QPointF(0, 0), -5);
        QCOMPARE(view.zoom(), 0);
        QVERIFY(view.centre().x() >= 0 && view.centre().x() <= 256);
        QVERIFY(view.centre().y() >= 0 && view.centre().y() <= 256);
    }

    void panMovesTheMapWithThePointer()
    {
        MapView view(4, QPointF(2048, 2048), QSizeF(400, 300));
        const QPointF place = view.degreesAt(QPointF(100, 100));
        // The map follows the pointer, so what was at (100, 100) is then found at (130, 80). The
        // centre itself moves the opposite way, by (-30, 20).
        view.pan(QPointF(30, -20));
        const QPointF moved = view.degreesAt(QPointF(130, 80));
        QVERIFY(near(place.x(), moved.x()) && near(place.y(), moved.y()));
        view.pan(QPointF(1e7, 1e7)); // the centre stays on the world
        QCOMPARE(view.centre(), QPointF(0, 0));
    }

    void visibleTilesAreClampedToTheWorld_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("any");
        QTest::addColumn<QList<quint32>>("range"); // xMin xMax yMin yMax
        QTest::newRow("zoom 0 in a big view")
            << 0 << QPointF(128, 128) << QSizeF(1920, 1080) << true << QList<quint32>{0, 0, 0, 0};
        // Horizontally the view covers 256000 - 960 to 256000 + 960 pixels, or tiles 996.25 to
        // 1003.75, hence 996 to 1003. Tiles cut by the window's edge count as visible.
        QTest::newRow("full HD at zoom 10") << 10 << QPointF(1000 * 256, 500 * 256) << QSizeF(1920, 1080)
                                            << true << QList<quint32>{996, 1003, 497, 502};
        // The view ends at pixel 768, the border between tiles 2 and 3. Tile 3 shows no pixel and
        // must not be in the range.
        QTest::newRow("exactly on tile borders")
            << 3 << QPointF(512, 512) << QSizeF(512, 512) << true << QList<quint32>{1, 2, 1, 2};
        // The view reaches to pixel 1280, but zoom 2 ends at 1024, so the last column is 3 and the
        // map does not wrap round.
        QTest::newRow("east edge") << 2 << QPointF(1024, 512) << QSizeF(512, 512) << true
                                   << QList<quint32>{3, 3, 1, 2};
    }
    void visibleTilesAreClampedToTheWorld()
    {
        QFETCH(int, zoom);
        QFETCH(QPointF, centre);
        QFETCH(QSizeF, size);
        QFETCH(bool, any);
        QFETCH(QList<quint32>, range);
        const MapView view(zoom, centre, size);
        TileRange tiles;
        QCOMPARE(view.visibleTiles(&tiles), any);
        // The extra parentheses are needed: the preprocessor would take the commas inside the
        // braces as separators between macro arguments.
        QCOMPARE((QList<quint32>{tiles.xMin, tiles.xMax, tiles.yMin, tiles.yMax}), range);
    }

    void boxBetweenTwoPointsInEitherOrder()
    {
        const MapView view(3, QPointF(1024, 1024), QSizeF(512, 512));
        const GeoBox box = view.boxBetween(QPointF(384, 128), QPointF(128, 384)); // tiles 3..5 of zoom 3
        // The first point is the eastern one: 768 + 384 = 1152 pixels is tile 4.5, or 22.5
        // degrees. The second is tile 3.5, or -22.5 degrees, so boxBetween has to sort west and
        // east itself.
        QVERIFY(near(box.west, -45 + 45.0 / 2) && near(box.east, 22.5));
        QVERIFY(near(box.north, latitudeAtTileY(3.5, 3)) && near(box.south, latitudeAtTileY(4.5, 3)));
        const QRectF drawn = view.rectOfBox(box);
        QVERIFY(near(drawn.left(), 128, 1e-6) && near(drawn.right(), 384, 1e-6));
        QVERIFY(near(drawn.top(), 128, 1e-6) && near(drawn.bottom(), 384, 1e-6));
        // A box inside one tile at zoom 3 lies in one tile at every lower zoom.
        const GeoBox small = view.boxBetween(QPointF(140, 140), QPointF(200, 200));
        for (int zoom = 0; zoom <= 3; ++zoom)
            QCOMPARE(tilesInBox(small, zoom).count(), quint64(1));
        QCOMPARE(tilesInBox(small, 4).count(), quint64(1));
        // The corners are 908 / 256 and 968 / 256 tiles at zoom 3; times 32 that is 113.5 and
        // exactly 121. A box that ends on a border must not count the tile beyond it, even after
        // the trip through degrees.
        QCOMPARE(tilesInBox(small, 8).count(), quint64(8 * 8)); // 113..120 both ways
    }

    // Typed degrees: the highest zoom that shows the whole box, the box in the middle.
    void viewShowingABoxHoldsItWhole_data()
    {
        QTest::addColumn<GeoBox>("box");
        QTest::addColumn<int>("zoom");
        // The members are given as west, south, east, north.
        QTest::newRow("Berlin") << GeoBox{13.0883, 52.3382, 13.7611, 52.6755} << 10;
        QTest::newRow("whole world") << GeoBox{-180, -maxLatitude, 180, maxLatitude} << 1;
        // A degree is 364 pixels at zoom 9 and 728 at zoom 10. That still fits the width of 900
        // but not the height of 700, so the tighter side decides.
        QTest::newRow("one degree at the equator") << GeoBox{0, 0, 1, 1} << 9;
        QTest::newRow("a point") << GeoBox{5, 5, 5.0000001, 5.0000001} << maxTileZoom;
        // West is greater than east here. The two parts lie at opposite ends of the map, so the
        // view must hold nearly the whole world's width: 512 pixels at zoom 1, but 1024 at zoom 2.
        QTest::newRow("across the date line") << GeoBox{170, -20, -170, -10} << 1;
    }
    void viewShowingABoxHoldsItWhole()
    {
        QFETCH(GeoBox, box);
        QFETCH(int, zoom);
        const QSizeF size(900, 700);
        const MapView view = MapView::showing(box, size);
        QCOMPARE(view.zoom(), zoom);
        const QRectF shown(QPointF(0, 0), size);
        for (const GeoBox& part : splitAtDateLine(box)) {
            const QRectF drawn = view.rectOfBox(part);
            QVERIFY2(shown.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(drawn),
                     qPrintable(QStringLiteral("%1 %2 %3 %4")
                                    .arg(drawn.left())
                                    .arg(drawn.top())
                                    .arg(drawn.right())
                                    .arg(drawn.bottom())));
        }
        // Zooming about the middle of the view keeps the box centred. The one degree box then
        // grows to 728 pixels, above the 630 that are 0.9 of the height. At maxTileZoom there is
        // no closer view to compare with.
        if (!crossesDateLine(box) && zoom < maxTileZoom) { // one zoom more would not hold it
            MapView closer = view;
            closer.zoomAbout(QPointF(450, 350), 1);
            const QRectF drawn = closer.rectOfBox(box);
            QVERIFY(drawn.width() > 0.9 * size.width() || drawn.height() > 0.9 * size.height());
        }
        if (!crossesDateLine(box)) {
            const QRectF drawn = view.rectOfBox(box);
            QVERIFY(near(drawn.center().x(), 450, 1e-6) && near(drawn.center().y(), 350, 1e-6));
        }
    }

    void boxAcrossTheWholeWorldReachesItsEdges()
    {
        const MapView view(0, QPointF(128, 128), QSizeF(512, 512));
        // Both corners lie 128 pixels off the world, so the degrees must be the clamped limits. At
        // zoom 2 the box then holds 4 * 4 tiles and no column past the east edge.
        const GeoBox box = view.boxBetween(QPointF(0, 0), QPointF(512, 512));
        QCOMPARE(box.west, -180.0);
        QCOMPARE(box.east, 180.0);
        QVERIFY(near(box.north, maxLatitude) && near(box.south, -maxLatitude));
        QCOMPARE(tilesInBox(box, 2).count(), quint64(16));
    }
};

QTEST_GUILESS_MAIN(TestMapView)
#include "test_map_view.moc"
