// orvanto-request as a user runs it: the real executable, a real program folder, request lists taken
// and deleted by the test as the program does.
#include "core/fetch/RequestWriter.h"
#include "core/io/InstanceLock.h"
#include "support/FileSizeLimit.h"
#include "support/FormFixture.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

// Drives orvanto-request from both sides: it starts the tool with real arguments and then plays
// the program that works off its request lists. ToolRun owns the child process. Its takeList()
// reads and deletes the request file, and that deletion is what lets the tool write its next list.
// The helpers build the expected lines, totals and stored tiles, so whole sequences of lists can
// be compared in order. The tests cover refused arguments, counting, the tile limit, waiting,
// resuming after a stop, and a list that cannot be written. Many also check that the folder holds
// nothing but the program afterwards.
const QString tool = QStringLiteral(ORVANTO_REQUEST_EXECUTABLE);

// One run of the tool; the test takes its lists as the program would.
class ToolRun final {
public:
    // Starts the tool at once. The folder is kept as a reference, so it has to outlive the run;
    // the tests declare it first for that reason.
    ToolRun(const ProgramFolder& folder, const QStringList& arguments, const QString& program = tool)
        : m_folder(folder)
    {
        m_process.setWorkingDirectory(folder.dir());
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    // A failed check returns from the test at once, and some tests stop taking lists on purpose.
    // The tool would then go on waiting for its file to vanish, so it is killed here before the
    // folder goes away.
    ~ToolRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Waits for the next request list and takes it: its lines, the file deleted. Empty when the tool
    // ended instead.
    QByteArrayList takeList()
    {
        const QString path = requestFilePath(m_folder.dir());
        // The end of the tool also stops the wait, so a finished or failed run costs no 20
        // seconds. The file is looked at again afterwards, because a list may still lie there when
        // the tool has ended.
        FormFixture::waitFor([&] { return QFile::exists(path) || ended(); }, 20000);
        if (!QFile::exists(path))
            return {};
        // Reads as soon as the name appears, which counts on the tool showing a list under this
        // name only when it is complete. Reading has to come before removal, since removal
        // releases the tool to write the next one.
        QByteArray content = readFile(path);
        QFile::remove(path);
        // Without this, split() would add an empty last entry: "a\nb\n" would give three parts
        // instead of two, and every expected list size would be off by one.
        if (content.endsWith('\n'))
            content.chop(1);
        return content.split('\n');
    }
    // The wait also succeeds when the tool ends, so the text is checked once more to tell the two
    // apart. It searches everything written so far, so a message that came before the call is
    // found too.
    bool waitForError(const QByteArray& text)
    {
        return FormFixture::waitFor([&] { return errorText().contains(text) || ended(); }, 20000) &&
               errorText().contains(text);
    }
    // Gives -1 for a tool that still runs after 20 seconds as well as for one that crashed, so
    // neither can pass for a real status.
    int finish()
    {
        FormFixture::waitFor([&] { return ended(); }, 20000);
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
                   ? m_process.exitCode()
                   : -1;
    }
    // QProcess updates its state while events are handled; a loop that merely slept would never
    // see the end.
    bool ended() { return m_process.state() == QProcess::NotRunning; }
    // Call it only while the tool runs: processId() is 0 afterwards, and kill() with 0 addresses
    // the whole process group of the test.
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    // Reading empties the buffer of the process, so the text is collected in m_err. Repeated calls
    // return the full text from the start of the run, which lets several checks look at the same
    // output.
    QByteArray errorText()
    {
        m_err += m_process.readAllStandardError();
        return m_err;
    }
    // Unlike errorText(), this keeps nothing: a second call returns just what has arrived since
    // the first.
    QByteArray outputText() { return m_process.readAllStandardOutput(); }

private:
    const ProgramFolder& m_folder;
    QProcess m_process;
    QByteArray m_err;
};

// The data functions run before the test has made its folder, so rows write {dir} for the path.
// The list is taken by value, which leaves the fetched row unchanged.
QStringList withFolder(QStringList arguments, const ProgramFolder& folder)
{
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("{dir}"), folder.dir());
    return arguments;
}

// Builds one request line, map type, zoom, column and row, without the newline, to match what
// takeList() returns.
QByteArray line(int zoom, int x, int y)
{
    return "osm " + QByteArray::number(zoom) + ' ' + QByteArray::number(x) + ' ' + QByteArray::number(y);
}

// All lines of the tiles at zooms 0..maxZoom of the whole world, in list order.
QByteArrayList worldLines(int maxZoom)
{
    // Zoom z has 2^z columns and as many rows, so maxZoom 2 gives 1 + 4 + 16 = 21 lines. The
    // nesting sets the order the tests demand: zoom first, then column, then row, so 1/0/1 comes
    // before 1/1/0.
    QByteArrayList lines;
    for (int z = 0; z <= maxZoom; ++z)
        for (int x = 0; x < (1 << z); ++x)
            for (int y = 0; y < (1 << z); ++y)
                lines.append(line(z, x, y));
    return lines;
}

// The latitudes are the limits of the square Web Mercator map, so this box covers all 4^z tiles of
// a zoom.
const QString world = QStringLiteral("-180,-85.0511287798066,180,85.0511287798066");
// Columns 0..999 and rows 0..999 of zoom 10: 1,000,000 tiles.
const QString millionAtZoom10 = QStringLiteral("-180,-84.2495868144929,171.38671875,85.0511287798066");

// The figures come as text because the tool prints them with German grouping dots. A refusal puts
// "orvanto-request: " in front of this line; the warning of --count does not.
QByteArray overLimitLine(const char* tiles, const char* limit)
{
    return QByteArray("Die Anfrage umfasst ") + tiles + " Kacheln, mehr als die erlaubten " + limit +
           "; mit --max-tiles N werden bis zu N Kacheln erlaubt.\n";
}

// Turns "osm 3 7 7" into osm/3/7/7.png below root, which has to end with a slash. The content is
// no image, so the resume tests expect the tool to accept a tile without decoding it.
void storeTile(const QString& root, const QByteArray& requestLine)
{
    const QList<QByteArray> f = requestLine.split(' ');
    const QString dir = root + QString::fromUtf8(f[0] + '/' + f[1] + '/' + f[2]);
    QVERIFY(QDir().mkpath(dir));
    writeFile(dir + u'/' + QString::fromUtf8(f[3]) + QStringLiteral(".png"), "stored");
}

// Hidden entries are included so that a lock or another dot file left by the tool shows up as
// well. An untouched program folder yields just "orvanto".
QStringList folderEntries(const ProgramFolder& folder)
{
    return QDir(folder.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestRequestTool : public QObject {
    Q_OBJECT

private slots:
    // The rows vary one valid set of arguments, so that each holds a single mistake and the reason
    // in the message can be tied to it.
    void badArgumentsGiveOneLineAndStatus2_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("reason");
        const QStringList good{QStringLiteral("--map"),  QStringLiteral("osm"),
                               QStringLiteral("--bbox"), QStringLiteral("13,52,14,53"),
                               QStringLiteral("--zoom"), QStringLiteral("5-8"),
                               QStringLiteral("--dir"),  QStringLiteral("{dir}")};
        // Overwrites the entry after the option, which must be present in the valid set: for an
        // unknown name indexOf() gives -1 and the first entry would be replaced.
        auto replaced = [&](const QString& option, const QString& value) {
            QStringList arguments = good;
            arguments[arguments.indexOf(option) + 1] = value;
            return arguments;
        };
        auto without = [&](const QString& option) {
            QStringList arguments = good;
            arguments.remove(arguments.indexOf(option), 2);
            return arguments;
        };
        QTest::newRow("no map type") << without(QStringLiteral("--map")) << QByteArray("--map fehlt");
        QTest::newRow("no box") << without(QStringLiteral("--bbox")) << QByteArray("--bbox fehlt");
        QTest::newRow("no zoom") << without(QStringLiteral("--zoom")) << QByteArray("--zoom fehlt");
        QTest::newRow("box turned around")
            << replaced(QStringLiteral("--bbox"), QStringLiteral("13,53,14,52")) << QByteArray("verdreht");
        QTest::newRow("box without width")
            << replaced(QStringLiteral("--bbox"), QStringLiteral("13,52,13,53"))
            << QByteArray("keine Breite");
        QTest::newRow("decimal commas")
            << replaced(QStringLiteral("--bbox"), QStringLiteral("13,08 52,33 13,77 52,68"))
            << QByteArray("Dezimalkomma: Zahlen mit Punkt schreiben, Kommas nur zwischen W,S,O,N, also "
                          "13.08,52.33,13.77,52.68");
        // As four plain numbers this would even be a valid box, west 13, south 8, east 52, north
        // 33. The tool is expected to suspect decimal commas nevertheless and to show an example
        // with points.
        QTest::newRow("decimal commas, fraction digits")
            << replaced(QStringLiteral("--bbox"), QStringLiteral("13,08,52,33"))
            << QByteArray("etwa 13.08,52.33,13.77,52.68");
        QTest::newRow("latitude beyond 85.0511")
            << replaced(QStringLiteral("--bbox"), QStringLiteral("13,52,14,85.06")) << QByteArray("Breite");
        QTest::newRow("longitude beyond 180")
            << replaced(QStringLiteral("--bbox"), QStringLiteral("-181,52,14,53")) << QByteArray("Länge");
        // One decimal comma, 13,5 for 13.5, turns four values into five, which the count of fields
        // reveals.
        QTest::newRow("decimal comma") << replaced(QStringLiteral("--bbox"), QStringLiteral("13,5,52,14,53"))
                                       << QByteArray("vier Zahlen");
        QTest::newRow("zoom above 30")
            << replaced(QStringLiteral("--zoom"), QStringLiteral("5-31")) << QByteArray("Zoomstufen");
        QTest::newRow("zoom turned around")
            << replaced(QStringLiteral("--zoom"), QStringLiteral("8-5")) << QByteArray("größer");
        QTest::newRow("map type with a slash")
            << replaced(QStringLiteral("--map"), QStringLiteral("a/b")) << QByteArray("Kartentyp");
        // Blanks separate the fields of a request line, so a map type containing one would shift
        // zoom, column and row.
        QTest::newRow("map type with a blank")
            << replaced(QStringLiteral("--map"), QStringLiteral("a b")) << QByteArray("Kartentyp");
        // /proc exists, so the refusal must come from the absent program and not from an absent
        // folder.
        QTest::newRow("folder without orvanto") << replaced(QStringLiteral("--dir"), QStringLiteral("/proc"))
                                                << QByteArray("kein Programm orvanto");
        QTest::newRow("unknown option")
            << (good + QStringList{QStringLiteral("--fast")}) << QByteArray("Unbekannte Angabe");
        QTest::newRow("a word too many")
            << (good + QStringList{QStringLiteral("osm")}) << QByteArray("Unbekannte Angabe");
        // The option stands last with nothing behind it, which must be told apart from leaving it
        // out.
        QTest::newRow("value missing")
            << (QStringList{QStringLiteral("--dir"), QStringLiteral("{dir}"), QStringLiteral("--map"),
                            QStringLiteral("osm"), QStringLiteral("--bbox"), QStringLiteral("13,52,14,53"),
                            QStringLiteral("--zoom")})
            << QByteArray("fehlt der Wert");
        // The form with an equals sign counts as the same option as "--map osm", so this is a
        // repetition and does not silently override the first value.
        QTest::newRow("option twice")
            << (good + QStringList{QStringLiteral("--map=topo")}) << QByteArray("doppelt");
        QTest::newRow("root with a colon")
            << (good + QStringList{QStringLiteral("--root"), QStringLiteral("a:b")}) << QByteArray("--root");
        // One more than 32767, the list size that the totals of the count rows work out to.
        QTest::newRow("list limit beyond the program's")
            << (good + QStringList{QStringLiteral("--list-limit"), QStringLiteral("32768")})
            << QByteArray("--list-limit");
        QTest::newRow("--wait-start without --wait")
            << (good + QStringList{QStringLiteral("--wait-start"), QStringLiteral("5")})
            << QByteArray("--wait-start gilt nur mit --wait");
        // -1 and 3601 lie just outside the permitted range. A sign, a fraction, a word and an
        // empty value are refused as well, so digits alone are accepted.
        for (const char* value : {"-1", "3601", "1.5", "", "+5", "zehn"})
            QTest::addRow("--wait-start \"%s\"", value)
                << (good + QStringList{QStringLiteral("--wait"), QStringLiteral("--wait-start"),
                                       QLatin1String(value)})
                << QByteArray("--wait-start muss eine ganze Zahl von 0 bis 3600 sein");
        const QByteArray badMaxTiles = "--max-tiles muss eine positive ganze Zahl sein";
        // The last value is 2^64, one more than 64 bits can hold; it must be refused and not wrap
        // round to 0. The largest that fits, 18446744073709551615, is accepted in a later test.
        // "1.000" is refused although the tool prints numbers that way.
        for (const char* value : {"0", "-5", "+5", "1.000", "1e6", "", " 5", "18446744073709551616"})
            QTest::addRow("--max-tiles \"%s\"", value)
                << (good + QStringList{QStringLiteral("--max-tiles"), QLatin1String(value)}) << badMaxTiles;
    }

    void badArgumentsGiveOneLineAndStatus2()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, reason);
        ProgramFolder folder;
        ToolRun run(folder, withFolder(arguments, folder));
        QCOMPARE(run.finish(), 2);
        const QByteArray err = run.errorText();
        // The single newline at the end proves that the message is exactly one line, with no usage
        // text behind it.
        QVERIFY2(err.startsWith("orvanto-request: ") && err.endsWith('\n') && err.count('\n') == 1,
                 err.constData());
        QVERIFY2(err.contains(reason), err.constData());
        QVERIFY(run.outputText().isEmpty());
        QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("orvanto")});
    }

    void helpAndVersion()
    {
        ProgramFolder folder;
        ToolRun help(folder, {QStringLiteral("--help")});
        QCOMPARE(help.finish(), 0);
        const QByteArray text = help.outputText();
        QVERIFY2(text.startsWith("Aufruf: orvanto-request --map TYP --bbox W,S,O,N --zoom MIN-MAX"),
                 text.constData());
        // Looks for each option at the start of a line after two blanks, so a mere mention in
        // running text does not count.
        for (const char* option : {"--map", "--bbox", "--zoom", "--dir", "--root", "--count", "--resume",
                                   "--max-tiles", "--wait", "--wait-start", "--version"})
            QVERIFY2(text.contains(QByteArray("\n  ") + option), option);
        // The tool accepts this option, and other tests here use it for short lists, but the help
        // must not show it.
        QVERIFY(!text.contains("--list-limit"));
        ToolRun version(folder, {QStringLiteral("--version")});
        QCOMPARE(version.finish(), 0);
        QCOMPARE(version.outputText(), QByteArray("orvanto-request " ORVANTO_VERSION "\n"));
    }

    void countGivesTilesPerZoomAndWritesNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("report");
        QTest::newRow("whole world") << QStringList{QStringLiteral("--bbox"), world, QStringLiteral("--zoom"),
                                                    QStringLiteral("0-2")}
                                     << QByteArray("Zoom 0: 1 Kachel\nZoom 1: 4 Kacheln\nZoom 2: 16 "
                                                   "Kacheln\nGesamt: 21 Kacheln in 1 Liste\n");
        // At zoom 12 the box covers 9 columns by 7 rows, 63 tiles; at zoom 13 it covers 17 by 14,
        // 238 tiles.
        QTest::newRow("Berlin")
            << QStringList{QStringLiteral("--bbox"), QStringLiteral("13.0883,52.3382,13.7611,52.6755"),
                           QStringLiteral("--zoom"), QStringLiteral("12-13")}
            << QByteArray("Zoom 12: 63 Kacheln\nZoom 13: 238 Kacheln\nGesamt: 301 Kacheln in 1 Liste\n");
        // At zoom 2 a column is 90 degrees wide, and all four edges lie on tile borders. Only
        // column 2, row 1 is inside: neighbours that merely touch the box must not be counted.
        QTest::newRow("edges on tile borders")
            << QStringList{QStringLiteral("--bbox"), QStringLiteral("0,0,90,66.51326044311186"),
                           QStringLiteral("--zoom"), QStringLiteral("2")}
            << QByteArray("Zoom 2: 1 Kachel\nGesamt: 1 Kachel in 1 Liste\n");
        // 44,160 tiles exceed one list of 32,767, so a second takes the remaining 11,393.
        QTest::newRow("two lists") << QStringList{QStringLiteral("--bbox"),
                                                  QStringLiteral("13.2,52.4,13.3,52.5"),
                                                  QStringLiteral("--zoom"), QStringLiteral("18-19")}
                                   << QByteArray("Zoom 18: 8.880 Kacheln\nZoom 19: 35.280 Kacheln\n"
                                                 "Gesamt: 44.160 Kacheln in 2 Listen\n");
        QTest::newRow("small lists") << QStringList{QStringLiteral("--bbox"),       world,
                                                    QStringLiteral("--zoom"),       QStringLiteral("2"),
                                                    QStringLiteral("--list-limit"), QStringLiteral("5")}
                                     << QByteArray("Zoom 2: 16 Kacheln\nGesamt: 16 Kacheln in 4 Listen\n");
        // A west edge greater than the east edge means the box runs across 180 degrees. At zoom 0
        // both sides fall into the same single tile, which must count once. At zoom 1 they are
        // columns 1 and 0 of row 1.
        QTest::newRow("across the date line, sides meeting")
            << QStringList{QStringLiteral("--bbox"), QStringLiteral("170,-20,-170,-10"),
                           QStringLiteral("--zoom"), QStringLiteral("0-1")}
            << QByteArray("Zoom 0: 1 Kachel\nZoom 1: 2 Kacheln\nGesamt: 3 Kacheln in 1 Liste\n");
        // At zoom 5 a column is 11.25 degrees wide, so the sides are columns 31 and 0 over two
        // rows, 4 tiles. At zoom 6 they are columns 62, 63, 0 and 1 over three rows, 12 tiles.
        QTest::newRow("across the date line, two sides")
            << QStringList{QStringLiteral("--bbox"), QStringLiteral("170,-20,-170,-10"),
                           QStringLiteral("--zoom"), QStringLiteral("5-6")}
            << QByteArray("Zoom 5: 4 Kacheln\nZoom 6: 12 Kacheln\nGesamt: 16 Kacheln in 1 Liste\n");
        // 4^30 tiles, that is 2^60, divided by 32,767 and rounded up. Both figures need 64-bit
        // arithmetic, and the answer has to be calculated, since walking over the tiles would
        // never end in time.
        QTest::newRow("zoom 30 everywhere")
            << QStringList{QStringLiteral("--bbox"), world, QStringLiteral("--zoom"), QStringLiteral("30")}
            << QByteArray(
                   "Zoom 30: 1.152.921.504.606.846.976 Kacheln\nGesamt: 1.152.921.504.606.846.976 Kacheln in "
                   "35.185.445.863.426 Listen\n");
    }

    void countGivesTilesPerZoomAndWritesNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, report);
        ProgramFolder folder;
        ToolRun run(folder, QStringList{QStringLiteral("--count"), QStringLiteral("--map"),
                                        QStringLiteral("osm"), QStringLiteral("--dir"), folder.dir()} +
                                arguments);
        QCOMPARE(run.finish(), 0);
        QCOMPARE(run.outputText(), report);
        QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("orvanto")});
    }

    // More tiles than allowed: one line naming their count, status 2, nothing written; --count
    // reports them as always and warns with the same line.
    void areaBeyondTheTileLimitIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("notice");
        // The sum of 4^z for z from 0 to 10 is (4^11 - 1) / 3 = 1,398,101, above the limit of one
        // million that holds without --max-tiles.
        QTest::newRow("whole world to zoom 10")
            << QStringList{QStringLiteral("--bbox"), world, QStringLiteral("--zoom"), QStringLiteral("0-10")}
            << overLimitLine("1.398.101", "1.000.000");
        QTest::newRow("whole world at zoom 30")
            << QStringList{QStringLiteral("--bbox"), world, QStringLiteral("--zoom"), QStringLiteral("30")}
            << overLimitLine("1.152.921.504.606.846.976", "1.000.000");
        QTest::newRow("one tile beyond --max-tiles")
            << QStringList{QStringLiteral("--bbox"),      millionAtZoom10,
                           QStringLiteral("--zoom"),      QStringLiteral("10"),
                           QStringLiteral("--max-tiles"), QStringLiteral("999999")}
            << overLimitLine("1.000.000", "999.999");
        QTest::newRow("small --max-tiles")
            << QStringList{QStringLiteral("--bbox"),      world,
                           QStringLiteral("--zoom"),      QStringLiteral("0-2"),
                           QStringLiteral("--max-tiles"), QStringLiteral("20")}
            << overLimitLine("21", "20");
        QTest::newRow("counted with --resume as without")
            << QStringList{QStringLiteral("--bbox"),      world,
                           QStringLiteral("--zoom"),      QStringLiteral("0-2"),
                           QStringLiteral("--max-tiles"), QStringLiteral("20"),
                           QStringLiteral("--resume")}
            << overLimitLine("21", "20");
    }

    void areaBeyondTheTileLimitIsRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, notice);
        ProgramFolder folder;
        const QStringList common{QStringLiteral("--map"), QStringLiteral("osm"), QStringLiteral("--dir"),
                                 folder.dir()};
        ToolRun run(folder, common + arguments);
        QCOMPARE(run.finish(), 2);
        QCOMPARE(run.errorText(), "orvanto-request: " + notice);
        QVERIFY(run.outputText().isEmpty());
        QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("orvanto")});

        // Counting stays allowed for the same area: status 0 and the report on standard output,
        // with the notice as a warning on standard error.
        ToolRun count(folder, QStringList{QStringLiteral("--count")} + common + arguments);
        QCOMPARE(count.finish(), 0);
        QCOMPARE(count.errorText(), notice);
        QVERIFY2(count.outputText().contains("\nGesamt: "), count.outputText().constData());
        QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("orvanto")});
    }

    // Up to the limit, or more with --max-tiles, the lists are written; --count does not warn.
    void areaWithinTheTileLimitIsWritten_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("firstLine");
        QTest::addColumn<qsizetype>("firstListSize");
        // Exactly the limit is still allowed, and the first list is then filled to the maximum.
        // Together with the refused row for 999,999 this fixes the comparison as "more than".
        QTest::newRow("exactly 1,000,000 tiles")
            << QStringList{QStringLiteral("--bbox"), millionAtZoom10, QStringLiteral("--zoom"),
                           QStringLiteral("10")}
            << line(10, 0, 0) << qsizetype(maxRequestPieces);
        QTest::newRow("beyond 1,000,000, allowed")
            << QStringList{QStringLiteral("--bbox"),      world,
                           QStringLiteral("--zoom"),      QStringLiteral("0-10"),
                           QStringLiteral("--max-tiles"), QStringLiteral("1398101")}
            << line(0, 0, 0) << qsizetype(maxRequestPieces);
        QTest::newRow("exactly --max-tiles")
            << QStringList{QStringLiteral("--bbox"),      world,
                           QStringLiteral("--zoom"),      QStringLiteral("0-2"),
                           QStringLiteral("--max-tiles"), QStringLiteral("21")}
            << line(0, 0, 0) << qsizetype(21);
        QTest::newRow("far more allowed")
            << QStringList{QStringLiteral("--bbox"),      world,
                           QStringLiteral("--zoom"),      QStringLiteral("0-2"),
                           QStringLiteral("--max-tiles"), QStringLiteral("18446744073709551615")}
            << line(0, 0, 0) << qsizetype(21);
    }

    void areaWithinTheTileLimitIsWritten()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, firstLine);
        QFETCH(qsizetype, firstListSize);
        ProgramFolder folder;
        const QStringList common{QStringLiteral("--map"), QStringLiteral("osm"), QStringLiteral("--dir"),
                                 folder.dir()};
        ToolRun count(folder, QStringList{QStringLiteral("--count")} + common + arguments);
        QCOMPARE(count.finish(), 0);
        QCOMPARE(count.errorText(), QByteArray());

        ToolRun run(folder, common + arguments);
        // Taking one list is enough to show that writing began. Rows with more tiles leave the
        // tool at work, and the ToolRun destructor ends it.
        const QByteArrayList list = run.takeList();
        QCOMPARE(list.size(), firstListSize);
        QCOMPARE(list.first(), firstLine);
        QVERIFY2(!run.errorText().contains("mehr als"), run.errorText().constData());
    }

    // Lists of at most the limit, each written once the previous one is gone; every tile once, in
    // order. The tool says when no copy of the program works in the folder.
    void listsFollowOneAnother_data()
    {
        QTest::addColumn<bool>("programRuns");
        QTest::newRow("program running") << true;
        QTest::newRow("program not running") << false;
    }

    void listsFollowOneAnother()
    {
        QFETCH(bool, programRuns);
        ProgramFolder folder;
        // Held by the test itself, the lock makes the folder look as if the program were running.
        // It is declared outside the condition so that it stays taken until the test ends.
        InstanceLock lock;
        if (programRuns)
            QCOMPARE(lock.take(instanceLockPath(folder.dir())), InstanceLock::Result::Taken);
        ToolRun run(folder, {QStringLiteral("--map"), QStringLiteral("osm"), QStringLiteral("--bbox"), world,
                             QStringLiteral("--zoom"), QStringLiteral("0-2"), QStringLiteral("--list-limit"),
                             QStringLiteral("7"), QStringLiteral("--dir"), folder.dir()});
        // The first list stays until it is taken, so the tool waits for it.
        QVERIFY2(run.waitForError("Warte, bis Orvanto Liste 1 abgearbeitet hat"),
                 run.errorText().constData());
        // The absence note is a line of its own that may follow a moment later.
        if (!programRuns)
            QVERIFY2(run.waitForError("Orvanto läuft nicht im Programmordner"), run.errorText().constData());
        QByteArrayList listed;
        QList<qsizetype> sizes;
        // An empty list means that the tool has ended, because each list it writes has at least
        // one line.
        for (QByteArrayList list = run.takeList(); !list.isEmpty(); list = run.takeList()) {
            sizes.append(list.size());
            listed += list;
        }
        QCOMPARE(run.finish(), 0);
        QCOMPARE(sizes, (QList<qsizetype>{7, 7, 7}));
        QCOMPARE(listed, worldLines(2));
        const QByteArray err = run.errorText();
        QVERIFY2(err.contains("Liste 3 geschrieben: 7 Kacheln (21 von 21 des Gebiets durchgesehen).\n"
                              "Fertig: 21 Kacheln in 3 Listen geschrieben.\n"),
                 err.constData());
        // The note must appear exactly when nobody holds the lock. It is checked after the end, so
        // a late one is caught as well.
        QCOMPARE(err.contains("Orvanto läuft nicht im Programmordner"), !programRuns);
    }

    // A request file that is there already is never replaced: the first list waits for it.
    void requestFileThereIsLeftAlone()
    {
        ProgramFolder folder;
        const QString path = requestFilePath(folder.dir());
        // Another map type makes this list distinguishable from anything the tool would write.
        writeFile(path, "topo 1 0 0\n");
        ToolRun run(folder,
                    {QStringLiteral("--map"), QStringLiteral("osm"), QStringLiteral("--bbox"), world,
                     QStringLiteral("--zoom"), QStringLiteral("1"), QStringLiteral("--dir"), folder.dir()});
        QVERIFY2(run.waitForError("liegt noch eine Anfrageliste"), run.errorText().constData());
        QCOMPARE(readFile(path), QByteArray("topo 1 0 0\n"));
        QVERIFY(!run.ended());
        QFile::remove(path);
        // The old list is gone, so the tool's own follows. mid(1) drops the zoom 0 line, leaving
        // the four tiles of zoom 1.
        QCOMPARE(run.takeList(), worldLines(1).mid(1));
        QCOMPARE(run.finish(), 0);
    }

    // Stopped between lists and started again with --resume, the tool lists exactly the tiles the
    // tree does not hold, wherever the tree is.
    void resumeListsExactlyTheMissingTiles_data()
    {
        QTest::addColumn<QStringList>("rootOption");
        QTest::addColumn<QString>("root"); // below the program folder, or absolute
        QTest::newRow("default root") << QStringList() << "osm/";
        QTest::newRow("root below the program folder")
            << QStringList{QStringLiteral("--root"), QStringLiteral("Karten Cache")} << "Karten Cache/";
        QTest::newRow("absolute root")
            << QStringList{QStringLiteral("--root"), QStringLiteral("{dir}abs/tiles")} << "abs/tiles/";
    }

    void resumeListsExactlyTheMissingTiles()
    {
        QFETCH(QStringList, rootOption);
        QFETCH(QString, root);
        ProgramFolder folder;
        // The tree path ends with a slash, and the map type comes below it. With the default root
        // a tile is therefore osm/osm/3/7/7.png in the program folder.
        const QString tree = folder.dir() + root;
        const QStringList arguments = QStringList{QStringLiteral("--map"),        QStringLiteral("osm"),
                                                  QStringLiteral("--bbox"),       world,
                                                  QStringLiteral("--zoom"),       QStringLiteral("0-3"),
                                                  QStringLiteral("--list-limit"), QStringLiteral("10"),
                                                  QStringLiteral("--dir"),        folder.dir()} +
                                      withFolder(rootOption, folder);
        QByteArrayList stored;
        {
            ToolRun first(folder, arguments);
            stored += first.takeList(); // fetched whole
            const QByteArrayList second = first.takeList();
            // The second list holds ten tiles, of which entries 0, 2, 4, 6 and 8 are kept. With
            // the ten of the first list that makes 15 stored, with gaps in the middle of a zoom.
            for (qsizetype i = 0; i < second.size(); i += 2)
                stored.append(second[i]); // half of it fetched
            for (const QByteArray& tile : stored)
                storeTile(tree, tile);
            // The signal must not come before list 3 is written, or the numbers in the message
            // about the stop would differ from run to run.
            QVERIFY(first.waitForError("Liste 3 geschrieben"));
            first.signal(SIGTERM);
            QCOMPARE(first.finish(), 1);
            QVERIFY2(first.errorText().contains("Abgebrochen nach 3 Listen mit 30 Kacheln"),
                     first.errorText().constData());
            // The stopped tool leaves its last list in place. Removing it loses those ten tiles,
            // so the resumed run has to go by the tree and not by how far the first run got. It
            // would also make that run wait.
            QVERIFY(QFile::remove(requestFilePath(folder.dir()))); // list 3 lost unfetched
        }
        QByteArrayList missing = worldLines(3);
        for (const QByteArray& tile : stored)
            missing.removeOne(tile);
        // Zooms 0 to 3 have 1 + 4 + 16 + 64 = 85 tiles, of which 15 are stored.
        QCOMPARE(missing.size(), 85 - 15);

        ToolRun count(folder, QStringList{QStringLiteral("--count"), QStringLiteral("--resume")} + arguments);
        QCOMPARE(count.finish(), 0);
        // The first list holds zooms 0 and 1 and five tiles of zoom 2; the second adds five more
        // of zoom 2. That makes 10 of 16 there and 6 missing, and with the 64 of zoom 3 there are
        // 70 in seven lists.
        QCOMPARE(count.outputText(), QByteArray("Zoom 0: 0 Kacheln (1 schon vorhanden)\n"
                                                "Zoom 1: 0 Kacheln (4 schon vorhanden)\n"
                                                "Zoom 2: 6 Kacheln (10 schon vorhanden)\n"
                                                "Zoom 3: 64 Kacheln (0 schon vorhanden)\n"
                                                "Gesamt: 70 Kacheln in 7 Listen\n"));

        ToolRun resumed(folder, QStringList{QStringLiteral("--resume")} + arguments);
        QByteArrayList listed;
        for (QByteArrayList list = resumed.takeList(); !list.isEmpty(); list = resumed.takeList()) {
            QVERIFY(list.size() <= 10);
            listed += list;
        }
        QCOMPARE(resumed.finish(), 0);
        // Compares order as well as content: missing keeps the order of worldLines(), so gaps must
        // be skipped without rearranging the rest.
        QCOMPARE(listed, missing);
        QVERIFY2(resumed.errorText().contains(
                     "Fertig: 70 Kacheln in 7 Listen geschrieben, 15 Kacheln schon vorhanden."),
                 resumed.errorText().constData());

        // Nothing left: nothing written.
        for (const QByteArray& tile : missing)
            storeTile(tree, tile);
        ToolRun done(folder, QStringList{QStringLiteral("--resume")} + arguments);
        QCOMPARE(done.finish(), 0);
        QVERIFY(QFile::exists(tree + QStringLiteral("osm/3/7/7.png")));
        QVERIFY(!QFile::exists(requestFilePath(folder.dir())));
    }

    // Run from the program folder itself, the tool needs no --dir.
    void programFolderDefaultsToTheToolsOwn()
    {
        ProgramFolder folder;
        // QFile::copy() keeps the permissions, so the copy can be started. It lies next to the
        // program, and the run below gives no --dir.
        QVERIFY(QFile::copy(tool, folder.path(QStringLiteral("orvanto-request"))));
        ToolRun run(folder,
                    {QStringLiteral("--map"), QStringLiteral("osm"), QStringLiteral("--bbox"), world,
                     QStringLiteral("--zoom"), QStringLiteral("1")},
                    folder.path(QStringLiteral("orvanto-request")));
        QCOMPARE(run.takeList(), worldLines(1).mid(1));
        QCOMPARE(run.finish(), 0);
    }

    void listThatCannotBeWrittenEndsWithStatus1()
    {
        ProgramFolder folder;
        // The tool has to start while the size limit is in force but is examined after it is
        // lifted, so the pointer is declared outside the inner block. The unique_ptr takes it over
        // straight afterwards, before any check can return.
        ToolRun* run = nullptr;
        {
            // The list for zoom 2 has 16 lines of ten bytes such as "osm 2 0 0", 160 in all, so
            // writing fails partway. The block ends the limit for the test process, while the
            // child keeps the one it inherited.
            const FileSizeLimit limit(40); // the tool inherits it; its list is longer
            QVERIFY(limit.active());
            run = new ToolRun(folder, {QStringLiteral("--map"), QStringLiteral("osm"),
                                       QStringLiteral("--bbox"), world, QStringLiteral("--zoom"),
                                       QStringLiteral("2"), QStringLiteral("--dir"), folder.dir()});
        }
        const std::unique_ptr<ToolRun> owner(run);
        QCOMPARE(run->finish(), 1);
        QVERIFY2(run->errorText().contains("Die Anfrageliste kann nicht geschrieben werden"),
                 run->errorText().constData());
        // A list cut short must not stay behind under any name, as the program could take it for a
        // complete one.
        QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("orvanto")});
    }
};

QTEST_GUILESS_MAIN(TestRequestTool)
#include "test_request_tool.moc"
