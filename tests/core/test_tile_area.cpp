#include "core/geo/TileArea.h"

#include <QTest>
#include <cmath>

Q_DECLARE_METATYPE(GeoBox)

namespace {

GeoBox box(double west, double south, double east, double north)
{
    return GeoBox{west, south, east, north};
}

} // namespace

class TestTileArea final : public QObject {
    Q_OBJECT

private slots:
    void fractionalTiles_data()
    {
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");

        QTest::newRow("origin, zoom 0") << 0.0 << 0.0 << 0 << 0.5 << 0.5;
        QTest::newRow("origin, zoom 1") << 0.0 << 0.0 << 1 << 1.0 << 1.0;
        QTest::newRow("north-west corner") << -180.0 << maxLatitude << 5 << 0.0 << 0.0;
        QTest::newRow("south-east corner") << 180.0 << -maxLatitude << 5 << 32.0 << 32.0;
        QTest::newRow("Berlin, zoom 10") << 13.405 << 52.52 << 10 << 550.1297777777778 << 335.8260846675106;
        QTest::newRow("Berlin, zoom 16") << 13.405 << 52.52 << 16 << 35208.30577777778 << 21492.86941872068;
        QTest::newRow("London, zoom 12")
            << -0.1276 << 51.5072 << 12 << 2046.5481955555556 << 1362.0281966441876;
        QTest::newRow("Sydney, zoom 14")
            << 151.2093 << -33.8688 << 14 << 15073.703253333333 << 9831.91144790059;
        QTest::newRow("near the antimeridian")
            << 179.9 << -85.0 << 3 << 7.997777777777777 << 7.986896681711567;
    }

    void fractionalTiles()
    {
        QFETCH(double, longitude);
        QFETCH(double, latitude);
        QFETCH(int, zoom);
        QFETCH(double, x);
        QFETCH(double, y);

        QVERIFY2(std::abs(tileXAt(longitude, zoom) - x) < 1e-7,
                 qPrintable(QString::number(tileXAt(longitude, zoom), 'g', 17)));
        QVERIFY2(std::abs(tileYAt(latitude, zoom) - y) < 1e-7,
                 qPrintable(QString::number(tileYAt(latitude, zoom), 'g', 17)));
        // Pixels of 256-pixel tiles, and the way back to degrees.
        QCOMPARE(qint64(std::floor(tileXAt(longitude, zoom) * 256)), qint64(std::floor(x * 256)));
        QVERIFY(std::abs(longitudeAtTileX(x, zoom) - longitude) < 1e-9);
        QVERIFY(std::abs(latitudeAtTileY(y, zoom) - latitude) < 1e-9);
    }

    void latitudeBeyondTheEdgeIsClamped()
    {
        QCOMPARE(tileYAt(89.9, 4), tileYAt(maxLatitude, 4));
        QCOMPARE(tileYAt(-90, 4), tileYAt(-maxLatitude, 4));
        QVERIFY(std::abs(latitudeAtTileY(0, 7) - maxLatitude) < 1e-12);
        QVERIFY(std::abs(latitudeAtTileY(128, 7) + maxLatitude) < 1e-12);
    }

    void tilesInBox_data()
    {
        QTest::addColumn<GeoBox>("area");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<quint32>("xMin");
        QTest::addColumn<quint32>("xMax");
        QTest::addColumn<quint32>("yMin");
        QTest::addColumn<quint32>("yMax");
        QTest::addColumn<quint64>("count");

        const GeoBox world = box(-180, -maxLatitude, 180, maxLatitude);
        QTest::newRow("world, zoom 0") << world << 0 << 0u << 0u << 0u << 0u << quint64(1);
        QTest::newRow("world, zoom 2") << world << 2 << 0u << 3u << 0u << 3u << quint64(16);
        QTest::newRow("world, zoom 30")
            << world << 30 << 0u << 1073741823u << 0u << 1073741823u << (quint64(1) << 60);
        QTest::newRow("east edge on the antimeridian")
            << box(170, -10, 180, 10) << 3 << 7u << 7u << 3u << 4u << quint64(2);
        QTest::newRow("west edge on the antimeridian")
            << box(-180, 0, -170, 10) << 3 << 0u << 0u << 3u << 3u << quint64(1);
        QTest::newRow("up to the poles' limit")
            << box(0, -maxLatitude, 10, maxLatitude) << 4 << 8u << 8u << 0u << 15u << quint64(16);
        QTest::newRow("beyond the limit is clamped")
            << box(0, -89, 10, 89) << 4 << 8u << 8u << 0u << 15u << quint64(16);
        QTest::newRow("inside one tile")
            << box(13.40, 52.51, 13.41, 52.53) << 10 << 550u << 550u << 335u << 335u << quint64(1);
        QTest::newRow("Berlin, zoom 12") << box(13.0883, 52.3382, 13.7611, 52.6755) << 12 << 2196u << 2204u
                                         << 1340u << 1346u << quint64(63);
        QTest::newRow("edges on borders, zoom 2")
            << box(0, 0, 90, 66.51326044311186) << 2 << 2u << 2u << 1u << 1u << quint64(1);
        // Ten metres past a border at zoom 1 is past it, not on it.
        QTest::newRow("just past a border, zoom 1")
            << box(-180, -0.0001, 0.0001, 10) << 1 << 0u << 1u << 0u << 1u << quint64(4);
        QTest::newRow("a point on a border corner")
            << box(0, 0, 0, 0) << 1 << 1u << 1u << 1u << 1u << quint64(1);
    }

    void tilesInBox()
    {
        QFETCH(GeoBox, area);
        QFETCH(int, zoom);
        QFETCH(quint32, xMin);
        QFETCH(quint32, xMax);
        QFETCH(quint32, yMin);
        QFETCH(quint32, yMax);
        QFETCH(quint64, count);

        const TileRange range = ::tilesInBox(area, zoom);
        QCOMPARE(range.zoom, zoom);
        QCOMPARE(range.xMin, xMin);
        QCOMPARE(range.xMax, xMax);
        QCOMPARE(range.yMin, yMin);
        QCOMPARE(range.yMax, yMax);
        QCOMPARE(range.count(), count);
    }

    // The box of a range of tiles has all four edges on borders; it gives back the same tiles.
    void boxOfTilesGivesBackItsTiles_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<quint32>("xMin");
        QTest::addColumn<quint32>("xMax");
        QTest::addColumn<quint32>("yMin");
        QTest::addColumn<quint32>("yMax");

        QTest::newRow("zoom 0") << 0 << 0u << 0u << 0u << 0u;
        QTest::newRow("zoom 5, middle") << 5 << 10u << 12u << 7u << 9u;
        QTest::newRow("zoom 9, last column and row") << 9 << 500u << 511u << 505u << 511u;
        QTest::newRow("zoom 18, one tile") << 18 << 140833u << 140833u << 85961u << 85961u;
        QTest::newRow("zoom 30, a few tiles") << 30 << 576000000u << 576000003u << 350000000u << 350000002u;
    }

    void boxOfTilesGivesBackItsTiles()
    {
        QFETCH(int, zoom);
        QFETCH(quint32, xMin);
        QFETCH(quint32, xMax);
        QFETCH(quint32, yMin);
        QFETCH(quint32, yMax);

        const TileRange range{zoom, xMin, xMax, yMin, yMax};
        const GeoBox edges = boxOfTiles(range);
        QVERIFY(edges.west < edges.east);
        QVERIFY(edges.south < edges.north);
        const TileRange again = ::tilesInBox(edges, zoom);
        QCOMPARE(again.xMin, xMin);
        QCOMPARE(again.xMax, xMax);
        QCOMPARE(again.yMin, yMin);
        QCOMPARE(again.yMax, yMax);
    }

    void zoomRangeGivesOneRangePerZoom()
    {
        const QList<TileRange> ranges =
            ::tilesInBox(box(-180, -maxLatitude, 180, maxLatitude), ZoomRange{3, 5});
        QCOMPARE(ranges.size(), 3);
        QCOMPARE(ranges[0].count(), quint64(64));
        QCOMPARE(ranges[1].count(), quint64(256));
        QCOMPARE(ranges[2].count(), quint64(1024));
        QCOMPARE(ranges[2].zoom, 5);
    }

    // West > east: the tiles on each side of the date line, each column once also where the sides meet.
    void dateLineBoxGivesTheTilesOnBothSides_data()
    {
        QTest::addColumn<GeoBox>("area");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QList<quint32>>("columns"); // xMin, xMax of each range
        QTest::addColumn<quint64>("tiles");
        const GeoBox pacific = box(170, -20, -170, -10);
        QTest::newRow("zoom 0: one tile") << pacific << 0 << QList<quint32>{0, 0} << quint64(1);
        QTest::newRow("zoom 1: the sides meet") << pacific << 1 << QList<quint32>{0, 1} << quint64(2);
        QTest::newRow("zoom 5: two ranges") << pacific << 5 << QList<quint32>{0, 0, 31, 31} << quint64(4);
        QTest::newRow("zoom 6") << pacific << 6 << QList<quint32>{0, 1, 62, 63} << quint64(12);
        QTest::newRow("all but a sliver")
            << box(-179, 0, -179.5, 10) << 3 << QList<quint32>{0, 7} << quint64(8);
        QTest::newRow("not across") << box(10, 0, 20, 10) << 3 << QList<quint32>{4, 4} << quint64(1);
        // A side that begins or ends on the date line holds no area and takes in no column.
        QTest::newRow("west edge on the date line")
            << box(180, 0, 10, 10) << 3 << QList<quint32>{0, 4} << quint64(5);
        QTest::newRow("east edge on the date line")
            << box(170, 0, -180, 10) << 3 << QList<quint32>{7, 7} << quint64(1);
    }
    void dateLineBoxGivesTheTilesOnBothSides()
    {
        QFETCH(GeoBox, area);
        QFETCH(int, zoom);
        QFETCH(QList<quint32>, columns);
        QFETCH(quint64, tiles);
        const QList<TileRange> ranges = tileRangesInBox(area, zoom);
        QList<quint32> found;
        quint64 count = 0;
        for (const TileRange& range : ranges) {
            found << range.xMin << range.xMax;
            count += range.count();
            QCOMPARE(range.zoom, zoom);
        }
        QCOMPARE(found, columns);
        QCOMPARE(count, tiles);
        QCOMPARE(::tilesInBox(area, ZoomRange{zoom, zoom}).size(), ranges.size());
    }

    void decimalCommasGetTheFormWithPoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("points"); // empty: not taken for decimal commas
        QTest::newRow("blanks between") << "13,08 52,33 13,77 52,68"
                                        << "13.08,52.33,13.77,52.68";
        QTest::newRow("semicolons between") << "13,08;52,33; 13,77;52"
                                            << "13.08,52.33,13.77,52";
        QTest::newRow("eight numbers") << "13,08,52,33,13,77,52,68"
                                       << "13.08,52.33,13.77,52.68";
        QTest::newRow("fraction digits") << "13,08,52,33"
                                         << "W,S,O,N";
        QTest::newRow("whole degrees") << "5,10,20,30"
                                       << "";
        QTest::newRow("points") << "13.08,52.33,13.77,52.68"
                                << "";
        QTest::newRow("points and blanks") << "13.08, 52.33, 13.77, 52.68"
                                           << "";
        QTest::newRow("five numbers") << "13,5,52,14,53"
                                      << "";
    }
    void decimalCommasGetTheFormWithPoints()
    {
        QFETCH(QString, text);
        QFETCH(QString, points);
        QCOMPARE(decimalCommaPointForm(text), points);
        QString error;
        if (!points.isEmpty()) {
            QVERIFY(!::parseGeoBox(text, &error));
            QVERIFY2(error.contains(QStringLiteral("Dezimalkomma")), qPrintable(error));
            QVERIFY2(
                error.contains(points == u"W,S,O,N" ? QStringLiteral("13.08,52.33,13.77,52.68") : points),
                qPrintable(error));
        }
    }

    void parseGeoBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<GeoBox>("expected");

        QTest::newRow("Berlin") << "13.0883,52.3382,13.7611,52.6755" << true
                                << box(13.0883, 52.3382, 13.7611, 52.6755);
        QTest::newRow("blanks and signs") << " -10 , -5.5,+10., .5 " << true << box(-10, -5.5, 10, 0.5);
        QTest::newRow("whole world") << "-180,-85.0511287798066,180,85.0511287798066" << true
                                     << box(-180, -maxLatitude, 180, maxLatitude);
        QTest::newRow("west after east: across the date line")
            << "170,-20,-170,-10" << true << box(170, -20, -170, -10);
        QTest::newRow("west after east, whole degrees") << "14,52,13,53" << true << box(14, 52, 13, 53);
        QTest::newRow("south after north") << "13,53,14,52" << false << GeoBox{};
        QTest::newRow("no width") << "13,52,13,53" << false << GeoBox{};
        QTest::newRow("no width: from 180 across the date line to -180")
            << "180,8,-180,81" << false << GeoBox{};
        QTest::newRow("latitude beyond the limit") << "13,52,14,85.06" << false << GeoBox{};
        QTest::newRow("latitude of the pole") << "13,-90,14,52" << false << GeoBox{};
        QTest::newRow("longitude beyond 180") << "170,0,180.5,10" << false << GeoBox{};
        QTest::newRow("three numbers") << "13,52,14" << false << GeoBox{};
        QTest::newRow("decimal comma") << "13,5,52,14,53" << false << GeoBox{};
        QTest::newRow("decimal commas, fraction digits") << "13,08,52,33" << false << GeoBox{};
        QTest::newRow("decimal commas, eight numbers") << "13,08,52,33,13,77,52,68" << false << GeoBox{};
        QTest::newRow("word") << "13,52,14,Nord" << false << GeoBox{};
        QTest::newRow("exponent") << "1e1,52,14,53" << false << GeoBox{};
        QTest::newRow("not a number") << "nan,52,14,53" << false << GeoBox{};
        QTest::newRow("empty field") << "13,,14,53" << false << GeoBox{};
        QTest::newRow("empty") << "" << false << GeoBox{};
    }

    void parseGeoBox()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(GeoBox, expected);

        QString error;
        const std::optional<GeoBox> parsed = ::parseGeoBox(text, &error);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid) {
            QVERIFY(!error.isEmpty());
            QVERIFY(!error.contains(QLatin1Char('\n')));
            return;
        }
        QCOMPARE(parsed->west, expected.west);
        QCOMPARE(parsed->south, expected.south);
        QCOMPARE(parsed->east, expected.east);
        QCOMPARE(parsed->north, expected.north);
    }

    void parseZoomRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");

        QTest::newRow("range") << "10-14" << true << 10 << 14;
        QTest::newRow("full range") << "0-30" << true << 0 << 30;
        QTest::newRow("single") << "7" << true << 7 << 7;
        QTest::newRow("same twice") << "5-5" << true << 5 << 5;
        QTest::newRow("blanks") << " 3 - 4 " << true << 3 << 4;
        QTest::newRow("turned around") << "14-10" << false << 0 << 0;
        QTest::newRow("above 30") << "10-31" << false << 0 << 0;
        QTest::newRow("negative") << "-1" << false << 0 << 0;
        QTest::newRow("open end") << "10-" << false << 0 << 0;
        QTest::newRow("three parts") << "1-2-3" << false << 0 << 0;
        QTest::newRow("word") << "zehn" << false << 0 << 0;
        QTest::newRow("huge") << "99999999999" << false << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0;
    }

    void parseZoomRange()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, min);
        QFETCH(int, max);

        QString error;
        const std::optional<ZoomRange> parsed = ::parseZoomRange(text, &error);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(parsed->min, min);
        QCOMPARE(parsed->max, max);
    }
};

QTEST_GUILESS_MAIN(TestTileArea)
#include "test_tile_area.moc"
