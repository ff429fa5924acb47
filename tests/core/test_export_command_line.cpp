#include "core/package/ExportCommandLine.h"

#include <QtTest>

// The command line of orvanto-export and the texts it shows.
class TestExportCommandLine : public QObject {
    Q_OBJECT

private slots:
    void argumentsAreRead_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("minZoom"); // -1: no --zoom
        QTest::addColumn<int>("maxZoom");
        QTest::addColumn<double>("west"); // NaN: no --bbox
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("attribution");
        QTest::newRow("folder and file")
            << QStringList{QStringLiteral("osm/osm"), QStringLiteral("osm.mbtiles")} << "osm/osm"
            << "osm.mbtiles" << -1 << -1 << qQNaN() << QString() << QString();
        QTest::newRow("values after the options")
            << QStringList{QStringLiteral("--zoom"), QStringLiteral("3-12"),
                           QStringLiteral("--bbox"), QStringLiteral("5.5,47,15,55"),
                           QStringLiteral("--name"), QStringLiteral("Karte"),
                           QStringLiteral("a"),      QStringLiteral("b")}
            << "a"
            << "b" << 3 << 12 << 5.5 << "Karte" << QString();
        QTest::newRow("values after =")
            << QStringList{QStringLiteral("a"), QStringLiteral("--zoom=7"),
                           QStringLiteral("--attribution=© Beispiel"), QStringLiteral("b")}
            << "a"
            << "b" << 7 << 7 << qQNaN() << QString() << "© Beispiel";
        QTest::newRow("a folder named like an option after --")
            << QStringList{QStringLiteral("--name"), QStringLiteral("-x-"), QStringLiteral("--"),
                           QStringLiteral("--zoom"), QStringLiteral("-b.mbtiles")}
            << "--zoom"
            << "-b.mbtiles" << -1 << -1 << qQNaN() << "-x-" << QString();
    }
    void argumentsAreRead()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, dir);
        QFETCH(QString, file);
        QFETCH(int, minZoom);
        QFETCH(int, maxZoom);
        QFETCH(double, west);
        QFETCH(QString, name);
        QFETCH(QString, attribution);
        const ExportArguments parsed = parseExportArguments(arguments);
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        QCOMPARE(parsed.request.dir, dir);
        QCOMPARE(parsed.request.file, file);
        QCOMPARE(parsed.request.zooms.has_value(), minZoom >= 0);
        if (parsed.request.zooms) {
            QCOMPARE(parsed.request.zooms->min, minZoom);
            QCOMPARE(parsed.request.zooms->max, maxZoom);
        }
        QCOMPARE(parsed.request.box.has_value(), !qIsNaN(west));
        if (parsed.request.box)
            QCOMPARE(parsed.request.box->west, west);
        QCOMPARE(parsed.request.name, name);
        QCOMPARE(parsed.request.attribution, attribution);
    }

    void progressLineShowsDoneRateAndTimeLeft_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("perSecond");
        QTest::addColumn<QString>("line");
        QTest::newRow("rate unknown")
            << qint64(0) << qint64(32767) << 0.0 << "0 von 32.767 Kacheln, 0 Kacheln/s";
        QTest::newRow("running") << qint64(2767) << qint64(32767) << 1000.0
                                 << "2.767 von 32.767 Kacheln, 1000 Kacheln/s, noch 0:30";
        QTest::newRow("done") << qint64(12) << qint64(12) << 2.5
                              << "12 von 12 Kacheln, 2,5 Kacheln/s, noch 0:00";
    }
    void progressLineShowsDoneRateAndTimeLeft()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, perSecond);
        QFETCH(QString, line);
        QCOMPARE(exportProgressLine(done, total, perSecond), line);
    }

    void summaryNamesTilesPerZoomSkippedFilesAndSize()
    {
        ExportRequest request;
        request.file = QStringLiteral("karte.mbtiles");
        ExportResult result;
        result.written = true;
        result.tilesPerZoom = {{3, 1}, {12, 1500}};
        result.skipped = 2;
        result.passedOver = 5;
        result.packageBytes = 2500000;
        QCOMPARE(exportSummary(request, result),
                 QStringLiteral("Paket geschrieben: karte.mbtiles (1.501 Kacheln, 2,5 MB)\n"
                                "  Zoom 3: 1 Kachel\n"
                                "  Zoom 12: 1.500 Kacheln\n"
                                "  übersprungen: 2, übergangen (kein Kachelname, Verknüpfung): 5\n"));
    }
};

QTEST_GUILESS_MAIN(TestExportCommandLine)
#include "test_export_command_line.moc"
