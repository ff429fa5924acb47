/*
 * Checks the two pieces of text drawn onto the map against fixed tables: a scale bar worked out
 * from latitude, zoom and the pixels available, and a credit line built from the package's text or
 * the tile servers. QTest fills each table from the slot ending in _data and then runs the slot of
 * the same name once per row.
 */
#include "core/tiles/MapScale.h"

#include <QTest>

// The scale bar and the attribution the map window draws.
class TestMapScale final : public QObject {
    Q_OBJECT

private slots:
    void scaleBarIsARoundLengthThatFits_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("maxPixels");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("pixels");
        QTest::newRow("world at the equator") << 0.0 << 0 << 200 << "20.000 km" << 128;
        // The equator is about 40075 km long and 256 * 2^10 pixels wide at this zoom, so 200
        // pixels cover 30.6 km. The bar drops to 20 km, which is 130.8 pixels, rounded to 131.
        QTest::newRow("zoom 10 at the equator") << 0.0 << 10 << 200 << "20 km" << 131;
        QTest::newRow("Berlin, zoom 12") << 52.5 << 12 << 240 << "5 km" << 215;
        QTest::newRow("far north, zoom 18") << 60.0 << 18 << 100 << "20 m" << 67;
        QTest::newRow("zoom 30") << 0.0 << 30 << 100 << "1 cm" << 69;
    }
    void scaleBarIsARoundLengthThatFits()
    {
        QFETCH(double, latitude);
        QFETCH(int, zoom);
        QFETCH(int, maxPixels);
        QFETCH(QString, label);
        QFETCH(int, pixels);
        const ScaleBar bar = scaleBarFor(latitude, zoom, maxPixels);
        QCOMPARE(bar.label, label);
        QCOMPARE(bar.pixels, pixels);
        QVERIFY(bar.pixels <= maxPixels);
    }

    void attributionComesFromThePackageOrTheServers_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("text");
        // The package's text wins although a server is given too. Tags go, the entity is decoded
        // and the double blank shrinks to one.
        QTest::newRow("package, markup removed")
            << "<a href=\"https://www.openstreetmap.org/copyright\">&copy; OpenStreetMap</a>  contributors"
            << QStringList{QStringLiteral("http://a.example/")} << "© OpenStreetMap contributors";
        // Port and path are cut off before hosts are compared, so the two addresses on a.example
        // count once.
        QTest::newRow("servers' hosts, each once")
            << ""
            << QStringList{QStringLiteral("http://a.example/osm/"),
                           QStringLiteral("https://b.example:8443/x/"), QStringLiteral("http://a.example/y/")}
            << "Kacheln: a.example, b.example";
        QTest::newRow("neither") << "" << QStringList{} << "";
    }
    void attributionComesFromThePackageOrTheServers()
    {
        QFETCH(QString, package);
        QFETCH(QStringList, servers);
        QFETCH(QString, text);
        QCOMPARE(attributionText(package, servers), text);
    }
};

QTEST_GUILESS_MAIN(TestMapScale)
#include "test_map_scale.moc"
