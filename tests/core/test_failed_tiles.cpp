#include "core/tiles/FailedTiles.h"

#include <QTest>

// The map window's reading of gettiles.failed: the tiles of its map type and their reasons, grouped.
class TestFailedTiles final : public QObject {
    Q_OBJECT

private slots:
    void linesOfTheMapTypeAreRead()
    {
        const QByteArray text = "osm 5 17 12 http://tiles.example/osm/ HTTP 404\n"
                                "sat 5 17 12 http://sat.example/ HTTP 500\n"
                                "osm 2 3 1 kein Server definiert\r\n"
                                "osm 2 4 1 http://a/ HTTP 404\n" // x beyond zoom 2
                                "osm x 1 1 abgelehnt: Feld\n"
                                "osm 3 1\n"
                                "osm 31 0 0 http://a/ HTTP 404\n"
                                "\n";
        const QList<FailedTile> tiles = readFailedTiles(text, QStringLiteral("osm"));
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(tiles[0].tile, (TileNumber{5, 17, 12}));
        QCOMPARE(tiles[0].reason, QStringLiteral("http://tiles.example/osm/ HTTP 404"));
        QCOMPARE(tiles[1].tile, (TileNumber{2, 3, 1}));
        QCOMPARE(tiles[1].reason, QStringLiteral("kein Server definiert"));
    }

    void reasonsAreShortened_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shortForm");
        QTest::newRow("one server") << "http://tiles.example/osm/ HTTP 404"
                                    << "HTTP 404 bei tiles.example";
        QTest::newRow("port kept") << "http://127.0.0.1:8080/t/ Zeitüberschreitung"
                                   << "Zeitüberschreitung bei 127.0.0.1:8080";
        QTest::newRow("password hidden, last server counts")
            << "http://a.example/ HTTP 503; ftp://user:***@b.example/x/ keine Kachel"
            << "keine Kachel bei b.example";
        QTest::newRow("no server") << "kein Server definiert"
                                   << "kein Server definiert";
        QTest::newRow("refused") << "abgelehnt: Feld mit /"
                                 << "abgelehnt: Feld mit /";
    }
    void reasonsAreShortened()
    {
        QFETCH(QString, reason);
        QFETCH(QString, shortForm);
        QCOMPARE(shortReason(reason), shortForm);
    }

    void reasonsAreCountedMostFirst()
    {
        QList<QString> reasons;
        for (int k = 0; k < 1600; ++k)
            reasons << QStringLiteral("http://tiles.example/osm/ HTTP 404");
        reasons << QStringLiteral("http://b.example/ HTTP 500") << QStringLiteral("kein Server definiert")
                << QStringLiteral("http://c.example/ HTTP 404; http://b.example/ HTTP 500");
        const QList<ReasonCount> counts = countReasons(reasons);
        QCOMPARE(counts, (QList<ReasonCount>{{1600, QStringLiteral("HTTP 404 bei tiles.example")},
                                             {2, QStringLiteral("HTTP 500 bei b.example")},
                                             {1, QStringLiteral("kein Server definiert")}}));
        QCOMPARE(reasonCountText(counts[0]), QStringLiteral("1.600 × HTTP 404 bei tiles.example"));
    }
};

QTEST_GUILESS_MAIN(TestFailedTiles)
#include "test_failed_tiles.moc"
