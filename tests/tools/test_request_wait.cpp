// orvanto-request --wait with the real program: the tool writes its lists, the program fetches them from
// a loopback server, and the tool ends with the program's outcome of its own lists.
#include "core/fetch/ListOutcomes.h"
#include "core/fetch/RequestFileWatch.h"
#include "core/fetch/RequestWriter.h"
#include "core/io/InstanceLock.h"
#include "support/FormFixture.h"
#include "support/ProgramRun.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

// Longitude and latitude limits of the square Web Mercator map, so a zoom level z is covered whole
// with 4^z tiles. The counts below rest on this: zooms 0 to 2 give 1 + 4 + 16 = 21 tiles, zoom 1
// alone gives 4.
const QString world = QStringLiteral("-180,-85.0511287798066,180,85.0511287798066");

// One run of the tool, started by the constructor and ended at the latest by the destructor. A
// test syncs with it through waitForError(), takes the exit code from finish() and then reads the
// whole text with errorText().
class Tool final {
public:
    // The case's own arguments follow the fixed ones, so each run asks for the whole world of map
    // type osm and waits for the outcome.
    Tool(const ProgramFolder& folder, const QStringList& arguments)
    {
        m_process.start(QStringLiteral(ORVANTO_REQUEST_EXECUTABLE),
                        QStringList{QStringLiteral("--map"), QStringLiteral("osm"), QStringLiteral("--bbox"),
                                    world, QStringLiteral("--dir"), folder.dir(), QStringLiteral("--wait")} +
                            arguments);
        m_process.waitForStarted();
    }
    ~Tool()
    {
        // A failing QVERIFY returns from the test early, with the tool perhaps still waiting. The
        // tests declare the ProgramFolder before the Tool, so the process is gone before its
        // folder is.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool waitForError(const QByteArray& text)
    {
        // The end of the tool stops the waiting too, so a run that ends early fails at once and
        // not after 30 seconds. The result still depends on the text alone, which is read once
        // more afterwards.
        FormFixture::waitFor([&] { return errorText().contains(text) || ended(); }, 30000);
        return errorText().contains(text);
    }
    int finish()
    {
        FormFixture::waitFor([&] { return ended(); }, 60000);
        // -1 stands for a tool that still runs after 60 seconds or was ended by a signal; no case
        // expects it. The signal cases expect 1, so there the tool has to catch the signal and
        // exit by itself.
        return ended() && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    bool ended() const { return m_process.state() == QProcess::NotRunning; }
    // Needs a running tool: processId() is 0 otherwise, and kill() with 0 reaches the whole
    // process group of the test.
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    QByteArray errorText()
    {
        // Reading empties the process's buffer, so the parts are gathered in m_err. Without that,
        // text seen by waitForError() would be missing from the later checks of the whole output.
        m_err += m_process.readAllStandardError();
        return m_err;
    }

private:
    QProcess m_process;
    QByteArray m_err;
};

void stopProgram(QProcess& program)
{
    ::kill(pid_t(program.processId()), SIGTERM);
    // Returns once the program has ended, or after 10 seconds, so callers can look at what it left
    // in the folder. A program still running then is killed when its QProcess is destroyed.
    FormFixture::waitFor([&] { return program.state() == QProcess::NotRunning; }, 10000);
}

} // namespace

// Each test has a ProgramFolder of its own. They differ in when the program runs: started after
// the tool, not started at all, or started first and stopped in the middle of the list.
class TestRequestWait : public QObject {
    Q_OBJECT

private slots:
    // Zooms 0 to 2 of the world, 21 tiles, in lists of listLimit lines; the server has no tiles of
    // zoom 2, column 0 when some fail.
    void waitEndsWithTheProgramsOutcome_data()
    {
        QTest::addColumn<int>("listLimit");
        // Column 0 of zoom 2 has four rows, so a case with failures stores 21 - 4 = 17 tiles and
        // expects status 3 in place of 0.
        QTest::addColumn<bool>("someFail");
        QTest::addColumn<bool>("staleRecord");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("outcome");
        QTest::newRow("one list, every tile stored")
            << 100 << false << false << 0 << QByteArray("Ergebnis: 21 von 21 Kacheln gespeichert.\n");
        QTest::newRow("one list, some not stored")
            << 100 << true << false << 3
            << QByteArray("Ergebnis: 17 von 21 Kacheln gespeichert, 4 nicht gespeichert.\n");
        // Lists of 7 lines in the order zoom, column, row: the first holds zooms 0 and 1 and the
        // tiles 2/0/0 and 2/0/1, the second begins with 2/0/2 and 2/0/3. All four failures fall
        // into these two, so list 3 stores 7 of 7 while the sum is still 17 of 21.
        QTest::newRow("three lists, some not stored")
            << 7 << true << false << 3
            << QByteArray("Orvanto hat Liste 3 abgearbeitet: 7 von 7 Kacheln gespeichert, 0 nicht "
                          "gespeichert.\nErgebnis: 17 von 21 Kacheln gespeichert, 4 nicht gespeichert.\n");
        // An outcome of the same list from an earlier run is not this run's.
        QTest::newRow("old record of the same list")
            << 100 << false << true << 0 << QByteArray("Ergebnis: 21 von 21 Kacheln gespeichert.\n");
    }

    void waitEndsWithTheProgramsOutcome()
    {
        QFETCH(int, listLimit);
        QFETCH(bool, someFail);
        QFETCH(bool, staleRecord);
        QFETCH(int, status);
        QFETCH(QByteArray, outcome);
        HttpServer http;
        QVERIFY(http.listen());
        // Tiles are asked for as /t/zoom/column/row, so the prefix /t/2/0/ below covers just the
        // four tiles that are to fail.
        http.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        if (someFail)
            http.setBody(QStringLiteral("/t/2/0/"), "none", 404);
        ProgramFolder folder;
        // The server's map type has to be the osm that Tool passes with --map, or the program
        // would have no server for the list.
        writeFile(folder.path(QStringLiteral("orvanto.INI")),
                  "[SERVERLIST]\n0|0|" + http.url(QStringLiteral("/t/")).toUtf8() + "|osm|\n");
        // The text the tool is expected to write as a single list, line order included: the digest
        // in the program's record is compared with the digest of this text.
        QByteArray wholeList;
        for (int z = 0; z <= 2; ++z)
            for (int x = 0; x < (1 << z); ++x)
                for (int y = 0; y < (1 << z); ++y)
                    wholeList += "osm " + QByteArray::number(z) + ' ' + QByteArray::number(x) + ' ' +
                                 QByteArray::number(y) + '\n';
        // The old record has the digest of the very list the tool will write, but 0 tiles stored
        // and 21 not. A tool that took it for its own outcome would not report 21 of 21 stored.
        if (staleRecord)
            writeFile(folder.path(listOutcomesFileName()),
                      listOutcomesText({{41, contentDigest(wholeList), 0, 21}}));

        // The tool waits for a copy of the program that is started after it.
        Tool tool(folder, {QStringLiteral("--zoom"), QStringLiteral("0-2"), QStringLiteral("--list-limit"),
                           QString::number(listLimit)});
        // The first list must be written before the program starts; only then does the case show
        // the tool waiting for a program that comes later.
        QVERIFY2(tool.waitForError("Liste 1 geschrieben"), tool.errorText().constData());
        QProcess program;
        program.setProcessEnvironment(ProgramFolder::headlessEnvironment());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(folder.path(QStringLiteral("orvanto")), {});
        QVERIFY(program.waitForStarted());
        // The program is stopped only after the tool has ended. Stopped sooner, it could leave the
        // tool without an outcome, which gives status 5 as in the last test.
        const int exitCode = tool.finish();
        stopProgram(program);
        const QByteArray err = tool.errorText();
        QVERIFY2(exitCode == status, err.constData());
        // The outcome has to be the last thing written. With three lists this also fixes the
        // report of list 3 directly before the sum.
        QVERIFY2(err.endsWith(outcome), err.constData());
        // Rounded up: a limit of 100 gives 120 / 100 = 1 list, a limit of 7 gives 27 / 7 = 3.
        const int lists = (21 + listLimit - 1) / listLimit;
        QVERIFY2(
            err.contains(QStringLiteral("Warte, bis Orvanto %1 abgearbeitet hat …\n")
                             .arg(lists == 1 ? QStringLiteral("die Liste") : QStringLiteral("alle Listen"))
                             .toUtf8()),
            err.constData());
        for (int list = 1; list <= lists; ++list)
            QVERIFY2(err.contains("Orvanto hat Liste " + QByteArray::number(list) + " abgearbeitet: "),
                     err.constData());

        // The program's record of a single list: its content's digest and the counts.
        if (lists == 1) {
            // With several lists each one has a digest of its own part, so the digest of the whole
            // text fits only the single list.
            const QList<ListOutcome> records = readListOutcomes(folder.dir());
            QVERIFY(!records.isEmpty());
            // Numbers go on from the last record in the file: 42 after the old 41, 1 in a fresh
            // folder. The two counts are tiles stored and tiles not stored.
            QCOMPARE(records.last(), (ListOutcome{staleRecord ? 42u : 1u, contentDigest(wholeList),
                                                  someFail ? 17u : 21u, someFail ? 4u : 0u}));
        }
    }

    // Without a copy of the program in the folder the tool does not wait for ever: status 5, the list
    // left for a later start. A signal ends the waiting at once.
    void waitWithoutTheProgramEnds_data()
    {
        // A list that already lies in the folder when the tool starts; empty for none. A
        // signalNumber of 0 means that no signal is sent.
        QTest::addColumn<QByteArray>("listThere");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("line");
        const QByteArray noCopy = "Orvanto läuft nicht im Programmordner ";
        QTest::newRow("own list left there")
            << QByteArray() << QStringList{QStringLiteral("--wait-start"), QStringLiteral("0")} << 0 << 5
            << noCopy;
        // The tool must not replace a list that is still waiting for the program, so the foreign
        // line is expected to be there unchanged at the end.
        QTest::newRow("another caller's list there")
            << QByteArray("osm 9 9 9\n") << QStringList{QStringLiteral("--wait-start"), QStringLiteral("0")}
            << 0 << 5 << noCopy;
        // The long start wait makes sure that the signal ends the run and not the limit, which
        // would give status 5. The SIGINT case leaves the option out and so runs with the tool's
        // default.
        QTest::newRow("SIGTERM while waiting")
            << QByteArray() << QStringList{QStringLiteral("--wait-start"), QStringLiteral("3600")}
            << int(SIGTERM) << 1
            << QByteArray("Warten abgebrochen; Orvanto arbeitet die geschriebenen Listen trotzdem ab.\n");
        QTest::newRow("SIGINT while waiting")
            << QByteArray() << QStringList{} << int(SIGINT) << 1
            << QByteArray("Warten abgebrochen; Orvanto arbeitet die geschriebenen Listen trotzdem ab.\n");
    }

    void waitWithoutTheProgramEnds()
    {
        QFETCH(QByteArray, listThere);
        QFETCH(QStringList, arguments);
        QFETCH(int, signalNumber);
        QFETCH(int, status);
        QFETCH(QByteArray, line);
        ProgramFolder folder;
        if (!listThere.isEmpty())
            writeFile(requestFilePath(folder.dir()), listThere);
        Tool tool(folder, QStringList{QStringLiteral("--zoom"), QStringLiteral("1")} + arguments);
        // The signal is sent only once the tool says that it waits; sent earlier, it could hit the
        // tool before the list is written.
        if (signalNumber != 0) {
            QVERIFY2(tool.waitForError("Warte, bis Orvanto die Liste abgearbeitet hat"),
                     tool.errorText().constData());
            tool.signal(signalNumber);
        }
        const int exitCode = tool.finish();
        const QByteArray err = tool.errorText();
        QVERIFY2(exitCode == status, err.constData());
        QVERIFY2(err.contains(line), err.constData());
        // What lies in the folder is left for the program.
        QCOMPARE(readFile(requestFilePath(folder.dir())),
                 listThere.isEmpty() ? QByteArray("osm 1 0 0\nosm 1 0 1\nosm 1 1 0\nosm 1 1 1\n")
                                     : listThere);
    }

    // The program takes the list and ends before it is done: the list stays, and so does the tool not.
    void programEndingBeforeTheListIsDoneEndsTheWait()
    {
        HttpServer http;
        QVERIFY(http.listen());
        HttpServer::Route slow;
        // Requests that hang keep the list unfinished for as long as the program runs, so the tool
        // cannot get an outcome before the program is stopped.
        slow.behaviour = HttpServer::Behaviour::Hang;
        http.setRoute(QStringLiteral("/t/"), slow);
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")),
                  "[SERVERLIST]\n0|0|" + http.url(QStringLiteral("/t/")).toUtf8() + "|osm|\n");
        QProcess program;
        program.setProcessEnvironment(ProgramFolder::headlessEnvironment());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(folder.path(QStringLiteral("orvanto")), {});
        QVERIFY(program.waitForStarted());
        // The held instance lock shows that the program is up. The tool gets --wait-start 0 and
        // would give up at once if it found no running copy.
        QVERIFY(FormFixture::waitFor([&] { return isLockHeld(instanceLockPath(folder.dir())); }, 20000));
        Tool tool(folder, {QStringLiteral("--zoom"), QStringLiteral("1"), QStringLiteral("--wait-start"),
                           QStringLiteral("0")});
        QVERIFY2(tool.waitForError("Warte, bis Orvanto die Liste abgearbeitet hat"),
                 tool.errorText().constData());
        QVERIFY(FormFixture::waitFor([&] { return http.requestCount() > 0; }, 20000)); // the list is taken
        // Still waiting here, so the status 5 below comes from the end of the program and not from
        // an earlier failure.
        QVERIFY2(!tool.ended(), tool.errorText().constData());
        stopProgram(program);
        const int exitCode = tool.finish();
        const QByteArray err = tool.errorText();
        QVERIFY2(exitCode == 5, err.constData());
        QVERIFY2(err.contains("Orvanto läuft nicht im Programmordner "), err.constData());
        // The program was stopped with the list unfinished, so the request file has to be there
        // for its next start.
        QVERIFY(QFile::exists(requestFilePath(folder.dir())));
    }
};

// The test needs only a QCoreApplication and so no display. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRequestWait)
#include "test_request_wait.moc"
