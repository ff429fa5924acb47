// The real program as a script calls it: its exit status, what it writes to standard output and
// error, and names it cannot keep.
#include "core/text/CommandLine.h"
#include "support/FormFixture.h"
#include "support/ProgramRun.h"
#include "support/TileImages.h"
#include "support/XServer.h"
#include "tools/httpserver/HttpServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <filesystem>

namespace {

// Two entries on the same test server: "osm" below /t/ and "lost" below /gone/. Tests call this
// after listen() and then register what they need under these prefixes. The section stays open at
// the end, so lines appended to the result become further server entries.
QByteArray serverSection(const HttpServer& http)
{
    return "[SERVERLIST]\n0|0|" + http.url(QStringLiteral("/t/")).toUtf8() + "|osm|\n0|0|" +
           http.url(QStringLiteral("/gone/")).toUtf8() + "|lost|\n";
}

// Every file below the folder whose name holds the replacement character.
QStringList replacedNames(const QString& dir)
{
    QStringList names;
    // Hidden entries are included, so a stray name that starts with a dot is found as well.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The whole path is tested, not just the last name, so everything below a folder with such
        // a name is listed too.
        if (path.contains(QChar::ReplacementCharacter))
            names << path;
    }
    return names;
}

// Processes whose command line holds all of parts.
int processesWith(const QList<QByteArray>& parts)
{
    int count = 0;
    // Entries of /proc that are no process, and kernel threads, give an empty command line and are
    // passed over. The arguments in cmdline are separated by NUL bytes, so each part has to lie
    // within a single argument to be found.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QByteArray commandLine = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!commandLine.isEmpty() && std::all_of(parts.cbegin(), parts.cend(), [&](const QByteArray& part) {
                return commandLine.contains(part);
            }))
            ++count;
    }
    return count;
}

} // namespace

// Each test builds a ProgramFolder with an INI and mostly a request file "gettiles", starts the
// executable there, and judges the run from outside: by exit status, output and the files left
// behind. Tiles come from an HttpServer inside the test process, whose images depend on the path
// asked for, so a stored file can be checked against the image computed again from its name.
class TestCallers : public QObject {
    Q_OBJECT

private slots:
    void exitStatusTellsHowTheRunWent_data()
    {
        QTest::addColumn<QByteArray>("request");
        // Appended to the server section; empty adds nothing.
        QTest::addColumn<QByteArray>("extraIni");
        // Content of a lock file planted before the start; empty plants none.
        QTest::addColumn<QByteArray>("lockFile");
        QTest::addColumn<int>("status");
        // Expected after "Liste fertig: "; not looked at when the status is 1, as that run never
        // gets to a list.
        QTest::addColumn<QByteArray>("summary");
        QTest::newRow("every tile stored")
            << QByteArray("osm 2 0 0\nosm 2 0 1\n") << QByteArray() << QByteArray() << 0
            << QByteArray("2 von 2 Kacheln gespeichert, 0 aufgegeben");
        // The second line goes to the entry whose server answers 404. One tile given up is enough
        // for status 3, although the other was stored.
        QTest::newRow("server answers 404")
            << QByteArray("osm 2 0 0\nlost 2 0 1\n") << QByteArray() << QByteArray() << 3
            << QByteArray("1 von 2 Kacheln gespeichert, 1 aufgegeben");
        // The "." is no tile column, so the line is refused without counting as given up. It still
        // counts in the total: 1 stored and 1 refused make 2.
        QTest::newRow("refused line")
            << QByteArray("osm 2 0 0\nosm 2 . 1\n") << QByteArray() << QByteArray() << 3
            << QByteArray("1 von 2 Kacheln gespeichert, 0 aufgegeben, 1 abgelehnt");
        // Map types are matched by case: "OSM" finds no entry beside "osm". The line itself is
        // well formed, so it counts as given up and not as refused.
        QTest::newRow("map type without a server")
            << QByteArray("osm 2 0 0\nOSM 2 0 1\n") << QByteArray() << QByteArray() << 3
            << QByteArray("1 von 2 Kacheln gespeichert, 1 aufgegeben");
        // The extra line lands in the server list as a third entry with too few fields, and the
        // run stops with status 1 before it fetches anything.
        QTest::newRow("start-up error")
            << QByteArray("osm 2 0 0\n") << QByteArray("0|0|kaputt\n") << QByteArray() << 1 << QByteArray();
        QTest::newRow("lock file naming no copy")
            << QByteArray("osm 2 0 0\n") << QByteArray() << QByteArray("garbage") << 0
            << QByteArray("1 von 1 Kacheln gespeichert");
    }

    void exitStatusTellsHowTheRunWent()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, extraIni);
        QFETCH(QByteArray, lockFile);
        QFETCH(int, status);
        QFETCH(QByteArray, summary);
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        http.setBody(QStringLiteral("/gone/"), "not here", 404);
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")), serverSection(http) + extraIni);
        writeFile(folder.path(QStringLiteral("gettiles")), request);
        if (!lockFile.isEmpty()) {
            writeFile(folder.path(QStringLiteral(".orvanto.lock")), lockFile);
            QFile file(folder.path(QStringLiteral(".orvanto.lock")));
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The planted lock is dated a minute back, so the program meets an old file and not
            // one just written. setFileTime needs the file open, hence the open above.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                     QFileDevice::FileModificationTime));
        }
        const ProgramFolder::Outcome run =
            folder.runCommand("./orvanto -x1", ProgramFolder::headlessEnvironment(), 30000);
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, status);
        if (request.contains("lost"))
            QVERIFY2(run.err.contains(" - Grund: HTTP 404\n"), run.err.constData()); // why it failed
        if (status == 1)
            QVERIFY2(run.err.contains("FEHLER Index"), run.err.constData());
        else
            QVERIFY2(run.err.contains("Liste fertig: " + summary), run.err.constData());
        // Every log entry went to standard error as well, one line each.
        QVERIFY(run.err.contains(" Neue Liste\n") || status == 1);
        // Holds for every row: a planted lock is gone after the run, and so is the one of a failed
        // start.
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral(".orvanto.lock"))));
    }

    // A signal ends the program as closing the window does: at once, with status 0, every stored tile
    // whole, the lock released and the list left for the next start.
    void terminationSignalEndsLikeClosingTheWindow_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void terminationSignalEndsLikeClosingTheWindow()
    {
        QFETCH(int, signalNumber);
        HttpServer http;
        QVERIFY(http.listen());
        HttpServer::Route route;
        // Each answer is held back 50 ms, so the list of 200 tiles is still under way when the
        // signal arrives.
        route.latencyMs = 50;
        route.generator = [](const QString& path) { return tileImage(path); };
        http.setRoute(QStringLiteral("/t/"), route);
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")), serverSection(http));
        QByteArray request;
        for (int y = 0; y < 200; ++y)
            request += "osm 8 0 " + QByteArray::number(y) + '\n';
        writeFile(folder.path(QStringLiteral("gettiles")), request);
        QProcess process;
        folder.start(process, {QStringLiteral("-x1")});
        const auto stored = [&] {
            int count = 0;
            for (int y = 0; y < 200; ++y)
                count += QFileInfo::exists(folder.path(QStringLiteral("osm/osm/8/0/%1.png").arg(y))) ? 1 : 0;
            return count;
        };
        // Waits until the run is in the middle of its list; a signal during start-up would test
        // something else.
        QVERIFY(FormFixture::waitFor([&] { return stored() >= 3; }));
        QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);
        QVERIFY(FormFixture::waitFor([&] { return process.state() == QProcess::NotRunning; }, 5000));
        // A process that dies of the signal itself is reported as CrashExit, so NormalExit shows
        // that the program caught it and left by its own way out.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Proves that the signal ended the run and not the end of the list.
        QVERIFY(stored() < 200);
        for (int y = 0; y < 200; ++y) {
            const QString tile = folder.path(QStringLiteral("osm/osm/8/0/%1.png").arg(y));
            if (QFileInfo::exists(tile))
                QCOMPARE(readFile(tile), tileImage(QStringLiteral("/t/8/0/%1.png").arg(y)));
        }
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral(".orvanto.lock"))));
        QVERIFY(QFileInfo::exists(folder.path(QStringLiteral("gettiles"))));
        const QStringList left =
            QDir(folder.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Hidden entries are listed too, so a forgotten temporary file would fail the comparison.
        // The expected names stand in QDir's default order, by name without regard to case.
        QCOMPARE(left, (QStringList{QStringLiteral("gettiles"), QStringLiteral("orvanto"),
                                    QStringLiteral("orvanto.INI"), QStringLiteral("osm")}));
    }

    // A list of 100,000 lines, beyond any 16-bit count of lines, is fetched whole: every tile stored
    // once under its own name, the request file gone, status 0.
    void listOfAHundredThousandLinesIsFetchedWhole()
    {
        // Line k asks for column k % 400 and row k / 400: k = 401 gives 1/1, and the last, 99999,
        // gives 399/249. No two lines name the same tile.
        constexpr int tiles = 100000, columns = 400;
        HttpServer http;
        QVERIFY(http.listen());
        http.setRecordHeaders(false);
        QByteArray ini = "[SERVERLIST]\n";
        for (int s = 1; s <= 4; ++s) {
            const QString prefix = QStringLiteral("/t%1/").arg(s);
            // Four entries share the map type, each with its own prefix. section() cuts the prefix
            // off, "/t1/17/1/1.png" becoming "17/1/1.png", so a tile has the same image whichever
            // entry served it and can be checked by its name alone.
            http.setGenerator(prefix, [](const QString& path) { return tileImage(path.section(u'/', 2)); });
            ini += "0|0|" + http.url(prefix).toUtf8() + "|osm|\n";
        }
        QByteArray request;
        for (int k = 0; k < tiles; ++k)
            request +=
                "osm 17 " + QByteArray::number(k % columns) + ' ' + QByteArray::number(k / columns) + '\n';
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")), ini);
        writeFile(folder.path(QStringLiteral("gettiles")), request);

        // Waited for in an event loop of its own, so the server answers without the pauses of a poll.
        QProcess program;
        program.setProcessEnvironment(ProgramFolder::headlessEnvironment());
        program.setWorkingDirectory(folder.dir());
        QEventLoop loop;
        connect(&program, &QProcess::finished, &loop, &QEventLoop::quit);
        // Upper limit for the whole run; without it a hanging program would keep the loop going
        // for good.
        QTimer::singleShot(90000, &loop, &QEventLoop::quit);
        program.start(folder.path(QStringLiteral("orvanto")), {QStringLiteral("-x1")});
        QVERIFY(program.waitForStarted());
        loop.exec();
        // Reached only when the time ran out. The kill turns the exit status into CrashExit, so
        // the check below fails and shows the end of the log.
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        const QByteArray err = program.readAllStandardError();
        const QByteArray errTail = err.right(2000);
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, errTail.constData()); // not killed
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(err.contains("Liste fertig: 100.000 von 100.000 Kacheln gespeichert, 0 aufgegeben"),
                 errTail.constData());
        // As many requests as tiles: none was fetched twice, neither by two entries nor by a
        // retry.
        QCOMPARE(http.requestCount(), tiles);
        for (int k = 0; k < tiles; ++k) {
            const QString tile = QStringLiteral("17/%1/%2.png").arg(k % columns).arg(k / columns);
            QVERIFY2(readFile(folder.path(QStringLiteral("osm/osm/") + tile)) == tileImage(tile),
                     qPrintable(tile));
        }
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("gettiles"))));
    }

    // The log copied with -c is still on the clipboard after the program has ended, until another
    // program takes the clipboard.
    void copiedLogOutlivesTheProgram()
    {
        for (const char* tool : {"Xvfb", "xclip"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("Xvfb or xclip is not installed (scripts/install-deps installs them)");
        }
        XServer x;
        QVERIFY(x.start());
        ProgramFolder folder;
        // The INI sets ProEnd=0, yet the run has to end by itself, which is left to -x1 on the
        // command line.
        writeFile(folder.path(QStringLiteral("orvanto.INI")), "[SETTINGS]\nProEnd=0\n");
        QProcess process;
        folder.startOnDisplay(process, {QStringLiteral("-c"), QStringLiteral("-x1")}, x.display());
        QVERIFY(FormFixture::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(process.exitCode(), 0);
        // The folder's path is part of the match, so a keeper started from another folder is not
        // counted.
        const QList<QByteArray> keeper{"--keep-clipboard", folder.dir().toUtf8()};
        QCOMPARE(processesWith(keeper), 1);
        QString text;
        QVERIFY(FormFixture::waitFor(
            [&] { // the keeper takes the clipboard a moment after its start
                return x.runClient(
                    QStringLiteral("xclip"),
                    {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, 5000,
                    &text);
            },
            10000));
        // The entry written at the program's end is in the copy, so the clipboard holds the log up
        // to its close.
        QVERIFY2(text.contains(QStringLiteral(" Programm ENDE")), qPrintable(text));
        // xclip becomes the new owner of the clipboard. The keeper has nothing left to offer then
        // and must be gone within five seconds.
        QVERIFY(x.runClient(QStringLiteral("xclip"),
                            {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
                            5000, nullptr, "neu"));
        QVERIFY(FormFixture::waitFor([&] { return processesWith(keeper) == 0; }, 5000));
    }

    // With no display and no platform named, the program picks the offscreen one by itself; the help
    // goes to standard output instead of a box nobody sees.
    void withoutADisplayHelpGoesToStandardOutput()
    {
        ProgramFolder folder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removes what Qt would choose a platform by, whatever the desktop or build machine
        // running the test has set.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        const ProgramFolder::Outcome run = folder.runCommand("./orvanto -? -x1", env, 20000);
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, 0);
        // The help text is kept with CR LF line ends; the output has plain LF and one more at its
        // end.
        QCOMPARE(QString::fromUtf8(run.out),
                 QString(helpText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + u'\n');
    }

    // A folder or path whose name is not UTF-8 cannot be named again: the run says so and stores
    // nothing, under no other name either.
    void namesThatAreNotUtf8EndTheRun()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")), serverSection(http));
        writeFile(folder.path(QStringLiteral("gettiles")), "osm 2 0 0\n");

        // The byte E9 is an é in Latin-1. In UTF-8 it opens a sequence of three bytes, and with
        // nothing after it the name is not valid.
        ProgramFolder::Outcome run = folder.runCommand("./orvanto -x1 -r\"karten-caf\xe9\"",
                                                       ProgramFolder::headlessEnvironment(), 20000);
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("ist kein gültiger UTF-8-Text"), run.err.constData());
        // The request file stays, so the list is not lost with the refused start.
        QVERIFY(QFileInfo::exists(folder.path(QStringLiteral("gettiles"))));
        // Decoding the name with losses would have made a folder with U+FFFD in place of the é;
        // there must be none.
        QCOMPARE(replacedNames(folder.dir()), QStringList());

        // The program itself in a folder with a Latin-1 name.
        const std::filesystem::path latin1 = std::filesystem::path(folder.dir().toStdString()) / "caf\xe9";
        std::filesystem::create_directory(latin1);
        std::filesystem::copy_file(folder.path(QStringLiteral("orvanto")).toStdString(), latin1 / "orvanto");
        run = folder.runCommand("\"./caf\xe9/orvanto\" -x1", ProgramFolder::headlessEnvironment(), 20000);
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Programmordners"), run.err.constData());
        QCOMPARE(replacedNames(folder.dir()), QStringList());
        std::filesystem::remove_all(latin1); // QTemporaryDir cannot name it
    }
};

QTEST_MAIN(TestCallers)
#include "test_callers.moc"
