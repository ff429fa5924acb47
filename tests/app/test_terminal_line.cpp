// The real program without a display: on a terminal one line updates in place while tiles arrive and
// the lines that matter stay whole; on a pipe every log entry is a line of its own, as always.
#include "support/FormFixture.h"
#include "support/ProgramRun.h"
#include "support/TerminalRun.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QtTest>

namespace {

constexpr int tiles = 120;

// A program folder whose list of 120 tiles of zoom 8 column 0 is served with a little latency, one of
// them (row 7) not at all.
struct Setup {
    HttpServer http;
    ProgramFolder folder;

    bool prepare()
    {
        if (!http.listen())
            return false;
        HttpServer::Route route;
        route.latencyMs = 10;
        route.generator = [](const QString& path) { return tileImage(path); };
        http.setRoute(QStringLiteral("/t/"), route);
        http.setBody(QStringLiteral("/t/8/0/7.png"), "none", 404);
        writeFile(folder.path(QStringLiteral("orvanto.INI")),
                  "[SERVERLIST]\n0|0|" + http.url(QStringLiteral("/t/")).toUtf8() + "|osm|\n");
        QByteArray request;
        for (int y = 0; y < tiles; ++y)
            request += "osm 8 0 " + QByteArray::number(y) + '\n';
        writeFile(folder.path(QStringLiteral("gettiles")), request);
        return true;
    }
    // The entry the log writes for a stored tile, "<slot>-<tile file>", without its slot.
    QByteArray storedEntry(int y) const
    {
        return "-" + folder.path(QStringLiteral("osm/osm/8/0/%1.png").arg(y)).toUtf8() + '\n';
    }
};

const QByteArray clearLine = "\r\x1b[K";
const QByteArray summary =
    "Liste fertig: 119 von 120 Kacheln gespeichert, 1 aufgegeben, 0 abgelehnt, 0 verworfen";

} // namespace

class TestTerminalLine : public QObject {
    Q_OBJECT

private slots:
    void terminalGetsOneUpdatingLine()
    {
        Setup setup;
        QVERIFY(setup.prepare());
        TerminalRun run;
        QVERIFY(run.start(setup.folder.path(QStringLiteral("orvanto")), {QStringLiteral("-x1")},
                          setup.folder.dir(), ProgramFolder::headlessEnvironment()));
        QVERIFY(run.finish(60000));
        const QByteArray text = run.terminalText();
        QVERIFY2(run.exitCode() == 3, text.constData());
        // The line is drawn as the list starts and updated in place, never with a line feed.
        QVERIFY2(text.contains(" Neue Liste\n" + clearLine + "0 von 120 Kacheln"), text.constData());
        const QList<QByteArray> lines = text.split('\n');
        for (const QByteArray& line : lines) {
            const QByteArray shown = line.mid(line.lastIndexOf('\r') + 1);
            QVERIFY2(!shown.contains(" Kacheln, ") || shown.startsWith("Liste fertig: "), line.constData());
        }
        // No line per arriving tile; the failed one, the summary and the end are whole lines, and the
        // updating line is gone before them.
        for (int y = 0; y < tiles; ++y)
            QVERIFY2(!text.contains(setup.storedEntry(y)), text.constData());
        QVERIFY2(text.contains(clearLine + "Nicht gespeichert: osm 8/0/7 - "), text.constData());
        QVERIFY2(text.contains(" HTTP 404\n" + summary), text.constData());
        QVERIFY2(text.contains(" - Grund: HTTP 404\n"), text.constData());
        QVERIFY2(text.endsWith(" Programm ENDE\n"), text.constData());
        QCOMPARE(text.count("Liste fertig: "), 1);
    }

    void pipeGetsEveryEntryAsALine()
    {
        Setup setup;
        QVERIFY(setup.prepare());
        const ProgramFolder::Outcome run =
            setup.folder.runCommand("./orvanto -x1", ProgramFolder::headlessEnvironment(), 60000);
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(!run.err.contains('\r') && !run.err.contains('\x1b'), run.err.constData());
        QVERIFY2(!run.err.contains(" von 120 Kacheln, "), run.err.constData());
        for (int y = 0; y < tiles; ++y) {
            if (y != 7)
                QCOMPARE(run.err.count(setup.storedEntry(y)), 1);
        }
        QVERIFY2(run.err.contains(" Neue Liste\n"), run.err.constData());
        QVERIFY2(run.err.contains("\nNicht gespeichert: osm 8/0/7 - "), run.err.constData());
        QVERIFY2(run.err.contains(" HTTP 404\n" + summary), run.err.constData());
        QVERIFY2(run.err.endsWith(" Programm ENDE\n"), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestTerminalLine)
#include "test_terminal_line.moc"
