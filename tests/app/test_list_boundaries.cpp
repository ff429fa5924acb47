// The real program at the edges of its lists: a list written while the one before is still being
// stored, a list that arrives at the end of the exit countdown, and the failed lines asked for again.
#include "support/FormFixture.h"
#include "support/ProgramRun.h"
#include "support/TileImages.h"
#include "support/XServer.h"
#include "tools/httpserver/HttpServer.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>

namespace {

// A JPEG of noise, large enough that its conversion to PNG takes a few seconds.
QByteArray slowJpeg()
{
    const QImage image = noiseImage(7, QSize(4500, 4500));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(90);
    writer.write(image);
    return jpeg;
}

// Moves a file into place as mv does, over a file of that name.
bool moveOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Writes a request list as callers do: a temporary name, then a rename into place.
void renameIntoPlace(const ProgramFolder& folder, const QByteArray& list)
{
    writeFile(folder.path(QStringLiteral("gettiles.new")), list);
    QVERIFY(moveOver(folder.path(QStringLiteral("gettiles.new")), folder.path(QStringLiteral("gettiles"))));
}

// The program started without a display, its standard error read by the test.
struct RunningCopy {
    QProcess process;
    QByteArray err;

    void start(const ProgramFolder& folder, const QStringList& arguments,
               const QProcessEnvironment& environment = ProgramFolder::headlessEnvironment())
    {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.dir());
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += process.readAllStandardError(); });
        process.start(folder.path(QStringLiteral("orvanto")), arguments);
        process.waitForStarted();
    }
    // The exit status once it has ended by itself; -1 when it had to be killed.
    int waitForEnd(int timeoutMs)
    {
        if (!FormFixture::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        err += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

QByteArray serverIni(const HttpServer& http)
{
    return "[SETTINGS]\nSTime=10\n[SERVERLIST]\n0|0|" + http.url(QStringLiteral("/t/")).toUtf8() + "|osm|\n";
}

} // namespace

class TestListBoundaries : public QObject {
    Q_OBJECT

private slots:
    // List B is written while list A's last tile is still being converted: B waits until that tile
    // is stored, and then each tile of both lists is fetched and counted in its own list.
    void nextListWaitsForTheStoresOfTheOneBefore()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        http.setBody(QStringLiteral("/t/3/0/1.png"), slowJpeg(), 200, "image/jpeg");
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")), serverIni(http));
        renameIntoPlace(folder, "osm 3 0 0\nosm 3 0 1\n");

        RunningCopy copy;
        copy.start(folder, {QStringLiteral("-x2")});
        // A's slow tile has arrived: its conversion runs while B is written.
        QVERIFY(
            FormFixture::waitFor([&] { return http.routeHits(QStringLiteral("/t/3/0/1.png")) == 1; }, 20000));
        QTest::qWait(300);
        renameIntoPlace(folder, "osm 3 1 0\nosm 3 1 1\n");
        QCOMPARE(copy.waitForEnd(60000), 0);

        for (const char* tile : {"0/0", "0/1", "1/0", "1/1"})
            QVERIFY2(
                QFileInfo(folder.path(QStringLiteral("osm/osm/3/%1.png").arg(QLatin1String(tile)))).size() >
                    0,
                tile);
        QCOMPARE(http.requestCount(), 4);
        QCOMPARE(copy.err.count("Liste fertig: 2 von 2 Kacheln gespeichert, 0 aufgegeben"), 2);
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("gettiles"))));
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("gettiles.failed"))));
    }

    // Copy A is idle and counting down; a caller renames a list into place and starts copy B. Whenever
    // in the countdown that happens, the list is fetched: by A, or by B once A has ended.
    void listArrivingDuringTheCountdownIsFetched_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("delayMs"); // after A's start; its countdown starts at its first poll
        for (const int delay : {600, 900, 1150, 1300, 1450, 1600})
            QTest::addRow("-x1, %d ms", delay) << 1 << delay;
        for (const int delay : {2400, 2900, 3300, 3500})
            QTest::addRow("-x3, %d ms", delay) << 3 << delay;
    }

    void listArrivingDuringTheCountdownIsFetched()
    {
        QFETCH(int, seconds);
        QFETCH(int, delayMs);
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")), serverIni(http));

        RunningCopy a;
        a.start(folder, {QStringLiteral("-x%1").arg(seconds)});
        QTest::qWait(delayMs);
        renameIntoPlace(folder, "osm 4 2 0\nosm 4 2 1\nosm 4 2 2\n");
        RunningCopy b;
        b.start(folder, {QStringLiteral("-x1")});
        const int statusA = a.waitForEnd(30000);
        const int statusB = b.waitForEnd(30000);
        QVERIFY2(statusA == 0 && (statusB == 0 || statusB == 4),
                 qPrintable(QStringLiteral("A %1, B %2").arg(statusA).arg(statusB)));
        for (int y = 0; y < 3; ++y)
            QVERIFY2(QFileInfo::exists(folder.path(QStringLiteral("osm/osm/4/2/%1.png").arg(y))),
                     qPrintable(QStringLiteral("tile %1; A %2, B %3").arg(y).arg(statusA).arg(statusB)));
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("gettiles"))));
        QCOMPARE(a.err.count("Liste fertig: 3 von 3") + b.err.count("Liste fertig: 3 von 3"), 1);
    }

    // gettiles.failed names every line that did not end as a stored tile, with the server and its
    // answer; renamed to gettiles it asks for exactly those tiles once the server answers.
    void failedLinesAskedAgainFetchExactlyTheMissingTiles()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        http.setBody(QStringLiteral("/t/5/1/1.png"), "not here", 404, "text/plain");
        http.setBody(QStringLiteral("/t/5/1/2.png"), "forbidden", 403, "text/plain");
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")), serverIni(http));
        renameIntoPlace(folder, "osm 5 1 0\nosm 5 1 1\nosm 5\nosm 5 1 2 extra\nosm 5 .. 3\nosm 5 1 3\n");

        RunningCopy first;
        first.start(folder, {QStringLiteral("-x1")});
        QCOMPARE(first.waitForEnd(30000), 3);
        const QString server = http.url(QStringLiteral("/t/"));
        const QByteArray failed = readFile(folder.path(QStringLiteral("gettiles.failed")));
        const QByteArray expected = "osm 5 1 1 " + server.toUtf8() + " HTTP 404\n" +
                                    "osm 5   abgelehnt: weniger als vier Felder\n" + "osm 5 1 2 " +
                                    server.toUtf8() + " HTTP 403\n" +
                                    "osm 5 .. 3 abgelehnt: Feld \"..\" nicht erlaubt\n";
        QCOMPARE(failed, expected);
        QVERIFY(first.err.contains("Nicht gespeichert: osm 5/1/1 - " + server.toUtf8() + " HTTP 404\n"));
        QVERIFY(first.err.contains("Liste fertig: 2 von 6 Kacheln gespeichert, 2 aufgegeben, 2 abgelehnt"));

        http.removeRoute(QStringLiteral("/t/5/1/1.png"));
        http.removeRoute(QStringLiteral("/t/5/1/2.png"));
        http.resetCounters();
        QVERIFY(moveOver(folder.path(QStringLiteral("gettiles.failed")),
                         folder.path(QStringLiteral("gettiles"))));
        RunningCopy again;
        again.start(folder, {QStringLiteral("-x1")});
        QCOMPARE(again.waitForEnd(30000), 3); // the refused lines stay refused
        QCOMPARE(http.requestCount(), 2);
        for (int y = 0; y < 4; ++y)
            QVERIFY(QFileInfo(folder.path(QStringLiteral("osm/osm/5/1/%1.png").arg(y))).size() > 0);
        QVERIFY(again.err.contains("Liste fertig: 2 von 4 Kacheln gespeichert, 0 aufgegeben, 2 abgelehnt"));
        QCOMPARE(readFile(folder.path(QStringLiteral("gettiles.failed"))).count('\n'), 2);
    }

    // With a display, standard error still tells a calling script how each list went: its summary
    // and each line that did not end as a stored tile, without the rest of the log.
    void withADisplayStandardErrorNamesEachFailedLine()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed (scripts/install-deps installs it)");
        XServer x;
        QVERIFY(x.start());
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        http.setBody(QStringLiteral("/t/2/0/1.png"), "not here", 404, "text/plain");
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")), serverIni(http));
        renameIntoPlace(folder, "osm 2 0 0\nosm 2 0 1\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), x.display());
        RunningCopy copy;
        copy.start(folder, {QStringLiteral("-x1"), QStringLiteral("-m")}, environment);
        QCOMPARE(copy.waitForEnd(30000), 3);
        const QByteArray server = http.url(QStringLiteral("/t/")).toUtf8();
        QVERIFY2(copy.err.contains("Nicht gespeichert: osm 2/0/1 - " + server + " HTTP 404\n"),
                 copy.err.constData());
        QVERIFY(copy.err.contains("Liste fertig: 1 von 2 Kacheln gespeichert, 1 aufgegeben"));
        QVERIFY(!copy.err.contains("Neue Liste"));
    }
};

QTEST_MAIN(TestListBoundaries)
#include "test_list_boundaries.moc"
