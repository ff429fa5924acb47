#include "core/fetch/RequestFile.h"
#include "support/BusyServers.h"
#include "support/FormFixture.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Starts the window with one server for osm that never answers, the poll timer off and the slot
// table built, so that a direct poll takes up the next list at once.
bool startIdle(FormFixture& fixture)
{
    fixture.writeIni("[SERVERLIST]\n1|0|http://127.0.0.1:9/|osm|\n");
    if (!fixture.load())
        return false;
    fixture.form().Timer_FileList->stop();
    fixture.form().RebuildSlotTable();
    return true;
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
    void refusedLineIsLoggedAndTheOthersAreFetched()
    {
        BusyServers busy;
        QVERIFY(busy.start({QStringLiteral("osm /")}, {}, true));
        FormAccess& form = busy.form();
        FormFixture& fixture = busy.fixture;
        static const char content[] = "osm 1 2 3\nosm ../../x 2 3\nosm 1 2\0 3\nosm 4 5 6\n";
        busy.request(QByteArray(content, sizeof content - 1));
        QCOMPARE(form.run().ledger.jobs().size(), 2);
        QCOMPARE(form.run().ledger.jobs().at(1).TileY, QStringLiteral("6"));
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
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        fixture.writeRequest("osm 1 2 3\nosm 1 2 4\n");
        form.PollRequestFile();
        QVERIFY(QFileInfo::exists(fixture.requestPath()));
        QCOMPARE(form.run().ledger.jobs().size(), 2);
        QVERIFY(form.Timer_LoadManager->isActive() || form.run().ledger.jobs().first().InProgress ||
                !form.run().ledger.jobs().first().failedServers.isEmpty());
        QVERIFY(FormFixture::waitFor([&] { return !QFileInfo::exists(fixture.requestPath()); }));
        QCOMPARE(form.logText().count(QStringLiteral(" Neue Liste")), 1);
    }

    // A request file that is a link (it could name any file the program may read) or a FIFO (it
    // would hold the poll) is left alone with one log entry naming it; its lines are never read.
    void requestFileThatIsNoRegularFileIsLeftAlone_data()
    {
        QTest::addColumn<bool>("fifo"); // false: a symbolic link to a file of request lines
        QTest::newRow("symbolic link") << false;
        QTest::newRow("FIFO") << true;
    }

    void requestFileThatIsNoRegularFileIsLeftAlone()
    {
        QFETCH(bool, fifo);
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n1|0|http://127.0.0.1:9/|osm|\n");
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("lines"));
        const QByteArray lines = "osm 1 2 3\nsecret line of four\n";
        if (fifo) {
            QVERIFY(::mkfifo(QFile::encodeName(fixture.requestPath()).constData(), 0644) == 0);
        } else {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(lines);
            file.close();
            QVERIFY(QFile::link(target, fixture.requestPath()));
        }
        form.PollRequestFile();
        form.PollRequestFile();
        const QString log = form.logText();
        QCOMPARE(log.count(QStringLiteral("\"%1\"").arg(fixture.requestPath())), 1);
        QVERIFY(!log.contains(QStringLiteral("secret")));
        QVERIFY(form.run().ledger.jobs().isEmpty());
        QCOMPARE(QFileInfo(fixture.requestPath()).isSymLink(), !fifo);
        QVERIFY(QFileInfo(fixture.requestPath()).exists());
        if (!fifo) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), lines);
        }
    }

    void emptyFileStaysAndGivesNoJob()
    {
        FormFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("-x")));
        FormAccess& form = fixture.form();
        fixture.writeRequest("");
        for (int poll = 0; poll < 3; ++poll)
            form.PollRequestFile();
        QVERIFY(QFileInfo::exists(fixture.requestPath()));
        QVERIFY(!form.run().ledger.hasList());
        QVERIFY(!form.TimerEnd->isActive());
        QFile::remove(fixture.requestPath());
        form.PollRequestFile();
        QVERIFY(form.TimerEnd->isActive());
    }

    // A list is recognised by its content, not by its time alone: a new file that carries the time of
    // the list read before (one-second times, cp -p, touch -d) is a new list, read and not deleted.
    void fileWithTheTimeOfTheLastListIsANewList()
    {
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n1|0|http://127.0.0.1:9/|osm|\n");
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.RebuildSlotTable();
        fixture.writeRequest("osm 1 0 0\n");
        form.PollRequestFile();
        QVERIFY(FormFixture::waitFor([&] { return !QFileInfo::exists(fixture.requestPath()); }));
        const QDateTime listTime = form.run().lastListTime;
        fixture.writeRequest("osm 1 2 3\n");
        {
            QFile file(fixture.requestPath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(listTime, QFileDevice::FileModificationTime));
        }
        form.PollRequestFile();
        QCOMPARE(form.run().ledger.jobs().size(), 1);
        QCOMPARE(form.run().ledger.jobs().first().TileY, QStringLiteral("3"));
        QCOMPARE(form.logText().count(QStringLiteral(" Neue Liste")), 2);
        form.Timer_LoadManager->stop();
    }

    // A list is read only once its writer is done with it: one that pauses with the file open between
    // two halves, and one that appends line by line, each get every tile fetched exactly once.
    void listIsReadOnlyWhenItsWriterIsDone_data()
    {
        QTest::addColumn<bool>("appendLineByLine");
        QTest::newRow("pause between two halves, file open") << false;
        QTest::newRow("one line per append") << true;
    }

    void listIsReadOnlyWhenItsWriterIsDone()
    {
        QFETCH(bool, appendLineByLine);
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n1|0|" + http.url(QStringLiteral("/t/")).toUtf8() + "|osm|\n");
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.setRequestQuietMs(500); // as in the program: one poll interval
        constexpr int lines = 30;
        const auto line = [](int y) { return "osm 5 0 " + QByteArray::number(y) + '\n'; };
        if (appendLineByLine) {
            for (int y = 0; y < lines; ++y) {
                QFile file(fixture.requestPath());
                QVERIFY(file.open(QIODevice::Append));
                file.write(line(y));
                file.close();
                QTest::qWait(60);
            }
        } else {
            QFile file(fixture.requestPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (int y = 0; y < lines / 2; ++y)
                file.write(line(y));
            QVERIFY(file.flush());
            QTest::qWait(1500); // three polls see half a list
            QVERIFY(!form.run().ledger.hasList());
            for (int y = lines / 2; y < lines; ++y)
                file.write(line(y));
        }
        QVERIFY(FormFixture::waitFor([&] {
            return form.run().ledger.hasList() && !form.Timer_LoadManager->isActive() &&
                   form.Download1.count() == 1 && !QFileInfo::exists(fixture.requestPath());
        }));
        for (int y = 0; y < lines; ++y)
            QVERIFY(QFileInfo::exists(fixture.dir() + QStringLiteral("osm/osm/5/0/%1.png").arg(y)));
        QCOMPARE(http.requestCount(), lines);
        QCOMPARE(form.logText().count(QStringLiteral(" Neue Liste")), 1);
    }

    // A list its writer was done with before the start is fetched before the poll timer first runs;
    // one its writer still holds open is left alone by every poll until it is closed, then read once.
    void listThereAtStartIsReadWhenItsWriterIsDone_data()
    {
        QTest::addColumn<bool>("heldOpen");
        QTest::newRow("settled before the start") << false;
        QTest::newRow("held open for writing at start") << true;
    }

    void listThereAtStartIsReadWhenItsWriterIsDone()
    {
        QFETCH(bool, heldOpen);
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n1|0|" + http.url(QStringLiteral("/t/")).toUtf8() + "|osm|\n");
        constexpr int lines = 5;
        const int fd = ::open(QFile::encodeName(fixture.requestPath()).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray list = osmLines(lines);
        QCOMPARE(::write(fd, list.constData(), size_t(list.size())), ssize_t(list.size()));
        if (!heldOpen)
            QCOMPARE(::close(fd), 0);
        // Last written ten seconds ago: longer than the quiet time.
        QFile aged(fixture.requestPath());
        QVERIFY(aged.open(QIODevice::ReadOnly));
        QVERIFY(
            aged.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime));
        aged.close();

        FormAccess& form = fixture.create();
        form.setRequestQuietMs(500); // as in the program
        QSignalSpy polls(form.Timer_FileList, &QTimer::timeout);
        int pollsBeforeFirstRequest = -1;
        connect(&http, &HttpServer::requestReceived, &http, [&] {
            if (pollsBeforeFirstRequest < 0)
                pollsBeforeFirstRequest = int(polls.count());
        });
        QVERIFY(form.Form_Load());
        if (heldOpen) {
            QVERIFY(FormFixture::waitFor([&] { return polls.count() >= 3; }));
            QVERIFY(!form.run().ledger.hasList());
            QCOMPARE(http.requestCount(), 0);
            QCOMPARE(::close(fd), 0);
        }
        QVERIFY(FormFixture::waitFor([&] {
            return form.run().ledger.hasList() && !form.Timer_LoadManager->isActive() &&
                   form.Download1.count() == 1 && !QFileInfo::exists(fixture.requestPath());
        }));
        QCOMPARE(http.requestCount(), lines);
        QCOMPARE(form.logText().count(QStringLiteral(" Neue Liste")), 1);
        if (!heldOpen)
            QCOMPARE(pollsBeforeFirstRequest, 0);
        else
            QVERIFY(pollsBeforeFirstRequest >= 3);
    }

    // The end of a list deletes the file only while it holds that list: a caller that rewrote it in
    // place meanwhile, same size and same time, has written the next list.
    void listRewrittenWithTheSameTimeIsKeptForTheNextPoll()
    {
        HttpServer http;
        QVERIFY(http.listen());
        HttpServer::Route route;
        route.latencyMs = 300;
        route.generator = [](const QString& path) { return tileImage(path); };
        http.setRoute(QStringLiteral("/t/"), route);
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n1|0|" + http.url(QStringLiteral("/t/")).toUtf8() + "|osm|\n");
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.RebuildSlotTable();
        fixture.writeRequest("osm 1 0 0\n");
        form.PollRequestFile();
        QVERIFY(form.run().ledger.hasList());
        QVERIFY(FormFixture::waitFor([&] { return form.Download1.count() > 1; }));
        {
            QFile file(fixture.requestPath());
            QVERIFY(file.open(QIODevice::ReadWrite)); // in place: same file, same size
            QCOMPARE(file.write("osm 1 1 1\n"), qint64(10));
            QVERIFY(file.setFileTime(form.run().lastListTime, QFileDevice::FileModificationTime));
        }
        QVERIFY(FormFixture::waitFor(
            [&] { return !form.Timer_LoadManager->isActive() && form.Download1.count() == 1; }));
        QVERIFY(QFileInfo::exists(fixture.dir() + QStringLiteral("osm/osm/1/0/0.png")));
        QCOMPARE(readFile(fixture.requestPath()), QByteArray("osm 1 1 1\n"));
        form.PollRequestFile();
        QCOMPARE(form.run().ledger.jobs().size(), 1);
        QCOMPARE(form.run().ledger.jobs().at(0).TileX, QStringLiteral("1"));
        QVERIFY(FormFixture::waitFor([&] { return !QFileInfo::exists(fixture.requestPath()); }));
        QVERIFY(QFileInfo::exists(fixture.dir() + QStringLiteral("osm/osm/1/1/1.png")));
        QCOMPARE(form.logText().count(QStringLiteral(" Neue Liste")), 2);
    }

    void listWaitsWhileATransferRuns()
    {
        BusyServers busy;
        QVERIFY(busy.start({QStringLiteral("osm /")}, {}, true));
        FormAccess& form = busy.form();
        FormFixture& fixture = busy.fixture;
        busy.request("osm 1 2 3\n");
        QVERIFY(form.Download1.exists(1));
        QTest::qWait(20);
        fixture.writeRequest("osm 7 7 7\n");
        form.PollRequestFile();
        QCOMPARE(form.run().ledger.jobs().size(), 1);
        QCOMPARE(form.run().ledger.jobs().first().Zoom, QStringLiteral("1"));
        QVERIFY(QFileInfo::exists(fixture.requestPath()));
    }

    // A list beyond 16-bit counts loses nothing: every line becomes a job, and the file stays while
    // they run.
    void longListIsTakenUpWhole_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("32767 lines and a final line feed") << 32767;
        QTest::newRow("32769 lines and a final line feed") << 32769;
        QTest::newRow("40000 lines and a final line feed") << 40000;
    }

    void longListIsTakenUpWhole()
    {
        QFETCH(int, lines);
        FormFixture fixture;
        QVERIFY(startIdle(fixture));
        FormAccess& form = fixture.form();
        fixture.writeRequest(osmLines(lines));
        form.PollRequestFile();
        QVERIFY(!form.logText().contains(QStringLiteral("Fehler beim laden der Liste")));
        QCOMPARE(form.run().ledger.jobs().size(), lines);
        QCOMPARE(form.run().ledger.openJobs(), lines);
        QVERIFY(QFileInfo::exists(fixture.requestPath()));
        form.Timer_LoadManager->stop();
    }

    // A request file over 16 MiB is refused as unreadable, though its first line is a tile.
    void fileOverSizeLimitIsUnreadable()
    {
        FormFixture fixture;
        QVERIFY(startIdle(fixture));
        FormAccess& form = fixture.form();
        fixture.writeRequest("osm 5 17 11 " + QByteArray(17 * 1024 * 1024, 'x') + '\n');
        form.PollRequestFile();
        QVERIFY(form.logText().startsWith(QStringLiteral("Fehler beim laden der Liste\r\n")));
        QVERIFY(!QFileInfo::exists(fixture.requestPath()));
        QVERIFY(form.run().ledger.jobs().isEmpty());
    }

    // The same map type written by the caller and stored in the INI, both in UTF-8, is the same map
    // type: its tile is fetched and stored under that name.
    void nonAsciiMapTypeFindsItsServer()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/"), [](const QString& path) { return tileImage(path); });
        const QString street = QString::fromUtf8("Stra\u00dfenkarte");
        const QString map = QString::fromUtf8("\u043a\u0430\u0440\u0442\u0430");
        FormFixture fixture;
        fixture.writeIni("[SETTINGS]\nSTime=2\n[SERVERLIST]\n0|0|" +
                         http.url(QStringLiteral("/s/")).toUtf8() + '|' + street.toUtf8() + "|\n1|0|" +
                         http.url(QStringLiteral("/k/")).toUtf8() + '|' + map.toUtf8() + "|\n");
        QVERIFY(fixture.load(QStringLiteral("-x"))); // unattended: a map type without server opens no dialog
        FormAccess& form = fixture.form();
        fixture.writeRequest(street.toUtf8() + " 1 0 0\n" + map.toUtf8() + " 1 1 0\n");
        form.PollRequestFile();
        QVERIFY(FormFixture::waitFor(
            [&] { return !QFileInfo::exists(fixture.requestPath()) && form.Download1.count() == 1; }));
        QCOMPARE(readFile(form.TargetDir + street + QStringLiteral("/1/0/0.png")),
                 tileImage(QStringLiteral("/s/1/0/0.png")));
        QCOMPARE(readFile(form.TargetDir + map + QStringLiteral("/1/1/0.png")),
                 tileImage(QStringLiteral("/k/1/1/0.png")));
        QVERIFY(!form.logText().contains(QStringLiteral("kein Server definiert")));
    }
};

QTEST_MAIN(TestRequestFile)
#include "test_request_file.moc"
