#include "core/fetch/RequestFile.h"
#include "support/BusyServers.h"
#include "support/FormFixture.h"
#include "tools/httpserver/HttpServer.h"

#include <QFileInfo>
#include <QTimer>
#include <QtTest>

namespace {
// Jobs the poll would append for a request file's content (refused lines left out).
QStringList jobsOf(const QByteArray& content)
{
    QStringList jobs;
    for (const QString& piece : RequestPieces(content)) {
        if (piece.isEmpty())
            continue;
        const QStringList fields = RequestFields(piece);
        if (!RequestLineProblem(fields).isEmpty())
            continue;
        const TileJob job = JobFromFields(fields);
        jobs << QStringList{job.MapType, job.Zoom, job.TileX, job.TileY}.join(u',');
    }
    return jobs;
}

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
    void linesBecomeJobs_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("jobs");
        QTest::newRow("two identical lines")
            << QByteArray("osm 1 2 3\nosm 1 2 3\n") << QStringList{"osm,1,2,3", "osm,1,2,3"};
        QTest::newRow("fifth field ignored") << QByteArray("osm 1 2 3 extra") << QStringList{"osm,1,2,3"};
        QTest::newRow("CR LF line ends")
            << QByteArray("osm 1 2 3\r\nosm 4 5 6\r\n") << QStringList{"osm,1,2,3", "osm,4,5,6"};
        QTest::newRow("empty line skipped, trailing LF")
            << QByteArray("osm 1 2 3\n\nosm 4 5 6\n") << QStringList{"osm,1,2,3", "osm,4,5,6"};
        QTest::newRow("map type may hold a question mark")
            << QByteArray("o?m 1 2 3") << QStringList{"o?m,1,2,3"};
        QTest::newRow("hidden-looking fields are fine")
            << QByteArray(".osm 1 2 .3") << QStringList{".osm,1,2,.3"};
    }

    void linesBecomeJobs()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, jobs);
        QCOMPARE(jobsOf(content), jobs);
    }

    void unsafeOrIncompleteLinesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("two fields") << QByteArray("osm 5");
        QTest::newRow("two blanks") << QByteArray("osm  1 2");
        QTest::newRow("leading blank") << QByteArray(" osm 1 2 3");
        QTest::newRow("slash") << QByteArray("osm 1 2/3 4");
        QTest::newRow("backslash") << QByteArray("os\\m 1 2 3");
        QTest::newRow("dot dot") << QByteArray(".. 1 2 3");
        QTest::newRow("dot") << QByteArray("osm . 2 3");
        QTest::newRow("absolute path") << QByteArray("/etc 1 2 3");
        QTest::newRow("tab") << QByteArray("osm\t1 2 3 4");
        QTest::newRow("NUL") << QByteArray("osm 1 2 3\0x", 11);
        QTest::newRow("DEL") << QByteArray("osm 1 2 3\x7f");
        QTest::newRow("query in y") << QByteArray("osm 1 2 3?a=b");
        QTest::newRow("fragment in x") << QByteArray("osm 1 #2 3");
        QTest::newRow("escape in zoom") << QByteArray("osm %2e 2 3");
    }

    void unsafeOrIncompleteLinesAreRefused()
    {
        QFETCH(QByteArray, line);
        const QStringList pieces = RequestPieces(line);
        QCOMPARE(pieces.size(), 1);
        QVERIFY(!RequestLineProblem(RequestFields(pieces.first())).isEmpty());
        QVERIFY(jobsOf(line).isEmpty());
    }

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
                !form.JobQueue.first().FailedServers.isEmpty());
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
