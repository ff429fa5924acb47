#include "core/fetch/RequestFile.h"
#include "support/BusyServers.h"
#include "support/FormFixture.h"
#include "tools/httpserver/HttpServer.h"

#include <QFileInfo>
#include <QTimer>
#include <QtTest>

namespace {
QByteArray osmLines(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "osm 5 17 " + QByteArray::number(i) + '\n';
    return text;
}
} // namespace

class TestRequestFile : public QObject {
    Q_OBJECT

private slots:
    void refusedLineIsLoggedAndTheOthersAreFetched()
    {
        BusyServers busy;
        QVERIFY(busy.start({"osm /"}, {}, true));
        Form1& form = busy.form();
        FormFixture& fixture = busy.fixture;
        static const char content[] = "osm 1 2 3\nosm ../../x 2 3\nosm 1 2\0 3\nosm 4 5 6\n";
        busy.request(QByteArray(content, sizeof content - 1));
        QCOMPARE(form.JobQueue.size(), 2);
        QCOMPARE(form.JobQueue.at(1).TileY, QStringLiteral("6"));
        const QString log = form.logText();
        QVERIFY(log.contains(QStringLiteral("\"osm ../../x 2 3\"")));
        QVERIFY(log.contains(QStringLiteral("\"osm 1 2? 3\"")));
        QVERIFY(!log.contains(QStringLiteral("Fehler beim laden der Liste")));
        QVERIFY(fixture.responder.boxes().isEmpty()); // no dialog for a refused line
    }

    // The file stays while its list is fetched (a list cut short is taken up at the next start) and
    // goes once the list is done.
    void firstListIsReadAndItsFileDeletedWhenDone()
    {
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n1|0|http://127.0.0.1:9/|osm|\n");
        QVERIFY(fixture.load());
        Form1& form = fixture.form();
        form.Timer_FileList->stop();
        fixture.writeRequest("osm 1 2 3\nosm 1 2 4\n");
        form.PollRequestFile();
        QVERIFY(QFileInfo::exists(fixture.requestPath()));
        QCOMPARE(form.JobQueue.size(), 2);
        QVERIFY(form.Timer_LoadManager->isActive() || form.JobQueue.first().InProgress ||
                !form.JobQueue.first().failedServers.isEmpty());
        QVERIFY(FormFixture::waitFor([&] { return !QFileInfo::exists(fixture.requestPath()); }));
        QCOMPARE(form.logText().count(QStringLiteral(" Neue Liste")), 1);
    }

    void emptyFileStaysAndGivesNoJob()
    {
        FormFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("-x")));
        Form1& form = fixture.form();
        fixture.writeRequest("");
        for (int poll = 0; poll < 3; ++poll)
            form.PollRequestFile();
        QVERIFY(QFileInfo::exists(fixture.requestPath()));
        QVERIFY(!form.JobQueueExists);
        QVERIFY(!form.TimerEnd->isActive());
        QFile::remove(fixture.requestPath());
        form.PollRequestFile();
        QVERIFY(form.TimerEnd->isActive());
    }

    void fileReadAlreadyIsDeletedWithoutEntry()
    {
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n1|0|http://127.0.0.1:9/|osm|\n");
        QVERIFY(fixture.load());
        Form1& form = fixture.form();
        form.RebuildSlotTable();
        fixture.writeRequest("osm 1 2 3\n");
        const QDateTime written = QFileInfo(fixture.requestPath()).lastModified();
        form.LastListTime = written;
        const QString logBefore = form.logText();
        form.PollRequestFile();
        QVERIFY(!QFileInfo::exists(fixture.requestPath()));
        QCOMPARE(form.logText(), logBefore);
        QVERIFY(!form.JobQueueExists);
    }

    void listWaitsWhileATransferRuns()
    {
        BusyServers busy;
        QVERIFY(busy.start({"osm /"}, {}, true));
        Form1& form = busy.form();
        FormFixture& fixture = busy.fixture;
        busy.request("osm 1 2 3\n");
        QVERIFY(form.Download1.exists(1));
        QTest::qWait(20);
        fixture.writeRequest("osm 7 7 7\n");
        form.PollRequestFile();
        QCOMPARE(form.JobQueue.size(), 1);
        QCOMPARE(form.JobQueue.first().Zoom, QStringLiteral("1"));
        QVERIFY(QFileInfo::exists(fixture.requestPath()));
    }

    void pieceLimit_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("jobs");
        QTest::newRow("32766 lines and a final line feed") << 32766 << false << 32766;
        QTest::newRow("32767 lines and a final line feed") << 32767 << true << 32767;
        QTest::newRow("32768 lines and a final line feed") << 32768 << true << 0;
    }

    void pieceLimit()
    {
        QFETCH(int, lines);
        QFETCH(bool, failed);
        QFETCH(int, jobs);
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n1|0|http://127.0.0.1:9/|osm|\n");
        QVERIFY(fixture.load());
        Form1& form = fixture.form();
        form.Timer_FileList->stop();
        form.RebuildSlotTable();
        fixture.writeRequest(osmLines(lines));
        form.PollRequestFile();
        QCOMPARE(form.logText().contains(QStringLiteral("Fehler beim laden der Liste")), failed);
        QCOMPARE(form.JobQueue.size(), jobs);
        if (failed)
            QVERIFY(!QFileInfo::exists(fixture.requestPath()));
    }
};

QTEST_MAIN(TestRequestFile)
#include "test_request_file.moc"
