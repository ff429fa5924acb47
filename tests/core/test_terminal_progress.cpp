// What the updating line on a terminal shows, and which log entries it stands in for.
#include "core/progress/TerminalProgress.h"

#include <QtTest>

class TestTerminalProgress : public QObject {
    Q_OBJECT

private slots:
    void lineShowsDoneTotalRateAndTimeLeft_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<double>("perSecond");
        QTest::addColumn<QString>("line");
        QTest::newRow("running") << 1234 << 21845 << 812.0 << "1.234 von 21.845 Kacheln, 812/s, noch 0:26";
        QTest::newRow("rate not known yet") << 0 << 21845 << 0.0 << "0 von 21.845 Kacheln";
        QTest::newRow("slow, over an hour left")
            << 5 << 10005 << 2.5 << "5 von 10.005 Kacheln, 2,5/s, noch 1:06:40";
        QTest::newRow("all done") << 300 << 300 << 50.0 << "300 von 300 Kacheln, 50/s, noch 0:00";
        QTest::newRow("a million") << 999999 << 1000000 << 1000.0
                                   << "999.999 von 1.000.000 Kacheln, 1.000/s, noch 0:01";
    }

    void lineShowsDoneTotalRateAndTimeLeft()
    {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(double, perSecond);
        QFETCH(QString, line);
        QCOMPARE(terminalProgressText(done, total, perSecond), line);
    }

    void onlyArrivingTilesAreLeftToTheLine_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("arrival");
        QTest::newRow("stored") << "3-/data/osm/osm/5/17/11.png" << true;
        QTest::newRow("stored, slot 12") << "12-/data/Karten Cache/osm/5/17/11.png" << true;
        QTest::newRow("converted") << "3- Bild konvertiert - /data/osm/sat/5/17/11.png" << true;
        QTest::newRow("unchanged (304)") << "3- unverändert - /data/osm/osm/5/17/11.png" << true;
        QTest::newRow("unchanged, still fresh") << "- unverändert - /data/osm/osm/5/17/11.png" << true;
        QTest::newRow("new list") << "04:39:34 Neue Liste" << false;
        QTest::newRow("end") << "04:40:04 Programm ENDE" << false;
        QTest::newRow("retry") << "3 - Wiederholung in 1 s: 11.png (HTTP 502)" << false;
        QTest::newRow("download error") << "3 - Fehler beim Download Zugriff verweigert " << false;
        QTest::newRow("conversion failed") << "3- PNG erzeugen fehlgeschlagen  11.png" << false;
        QTest::newRow("pause asked") << "http://tiles.example/ - Server bittet um Pause (HTTP 429): keine "
                                        "Anfrage für 30 s, bis 14:02:31"
                                     << false;
        QTest::newRow("no server") << "osm - kein Server definiert!" << false;
        QTest::newRow("tile root") << "/data/osm/" << false;
        QTest::newRow("command line") << "-x1" << false;
        QTest::newRow("exit delay") << "Ausschalten nach 1 Sec." << false;
        QTest::newRow("slot and dash only") << "3-" << false;
        QTest::newRow("Arabic-Indic digits")
            << QString::fromUtf8("\u0663-/data/osm/osm/5/17/11.png") << false;
    }

    void onlyArrivingTilesAreLeftToTheLine()
    {
        QFETCH(QString, entry);
        QFETCH(bool, arrival);
        QCOMPARE(isTileArrivalEntry(entry), arrival);
    }
};

QTEST_GUILESS_MAIN(TestTerminalProgress)
#include "test_terminal_progress.moc"
