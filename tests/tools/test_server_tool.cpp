// orvanto-server as a script runs it: the real tool on a program folder's INI, and the real program
// taking up what it changed.
#include "support/AddServerCases.h"
#include "support/FormFixture.h"
#include "support/ListTexts.h"
#include "support/ProgramRun.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QtTest>

namespace {

// Lets the cases write arguments as plain literals. The views only point at their text; toString()
// makes the copies that the returned list keeps.
QStringList list(const QList<QAnyStringView>& words)
{
    QStringList strings;
    for (const QAnyStringView word : words)
        strings << word.toString();
    return strings;
}

// The result of a finished run. A status of -1 stands for a crash or a run that took too long, and
// no case expects it.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const ProgramFolder& folder, const QStringList& arguments)
{
    QProcess process;
    // The folder comes before the command, so a call with no arguments still reaches the tool as
    // one without a command.
    process.start(QStringLiteral(ORVANTO_SERVER_EXECUTABLE),
                  QStringList{QStringLiteral("--dir"), folder.dir()} + arguments);
    process.waitForStarted();
    FormFixture::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000);
    // After 30 seconds the tool is killed. That counts as a crash exit, so the status below
    // becomes -1 and the comparison in the test fails instead of hanging.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QString iniPath(const ProgramFolder& folder)
{
    return folder.path(QStringLiteral("orvanto.INI"));
}

// The text in the file's encoding, the mark included.
QByteArray encoded(const QByteArray& text, const QByteArray& encoding)
{
    if (encoding == "UTF-8")
        return text;
    if (encoding == "UTF-8 with mark")
        return "\xef\xbb\xbf" + text;
    // The encoder writes no mark of its own by default, so it is put in front by hand: FF FE for
    // little endian, FE FF for big endian. A line end \r\n becomes 0D 00 0A 00 in the first and 00
    // 0D 00 0A in the second.
    const bool little = encoding == "UTF-16LE";
    QStringEncoder encoder(little ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
    return QByteArray(little ? "\xff\xfe" : "\xfe\xff") + QByteArray(encoder(QString::fromUtf8(text)));
}

// Starts the program without a display in the folder; it is ended when this goes.
class HeadlessCopy final {
public:
    // Declare the copy after its folder: it is then destroyed first, and the program has ended
    // before the folder goes.
    explicit HeadlessCopy(const ProgramFolder& folder) { folder.start(m_process, {}); }
    ~HeadlessCopy()
    {
        m_process.terminate();
        // The program gets 10 seconds to end by itself before it is killed. The wait afterwards
        // collects a killed process and returns at once for one that has already ended.
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// Puts a request list into place in one step, as callers do.
void putList(const ProgramFolder& folder, const QByteArray& lines)
{
    // Written under a neighbouring name and then renamed, so the program never reads half a list.
    // QFile::rename() does not replace an existing file, so the step also requires that the
    // previous list is gone.
    writeFile(folder.path(QStringLiteral("gettiles.new")), lines);
    QVERIFY(
        QFile::rename(folder.path(QStringLiteral("gettiles.new")), folder.path(QStringLiteral("gettiles"))));
}

} // namespace

// The first tests run the tool alone and compare its output and the INI byte by byte. The last two
// keep a copy of the program running and look at whether it takes up the changed INI.
class TestServerTool final : public QObject {
    Q_OBJECT

private slots:
    // The add-server dialog's table through the tool: the same refusals, the same lines stored.
    void addChecksAsTheDialogDoes_data() { addServerCases(); }
    void addChecksAsTheDialogDoes()
    {
        QFETCH(QByteArray, servers);
        QFETCH(QString, mapType);
        QFETCH(QString, url);
        QFETCH(bool, preferred);
        QFETCH(QString, notice);
        QFETCH(QByteArray, section);
        if (mapType.contains(QChar(0)) || url.contains(QChar(0)))
            QSKIP("an argument cannot hold NUL");

        ProgramFolder folder;
        // The neighbouring sections are there to show that adding a server touches nothing outside
        // [SERVERLIST].
        const QByteArray before = "[SETTINGS]\nSTime=4\n[SERVERLIST]\n" + servers + "[OTHER]\nkeep=1\n";
        writeFile(iniPath(folder), before);
        QStringList arguments{QStringLiteral("add"), QStringLiteral("--map"), mapType};
        if (preferred)
            arguments << QStringLiteral("--preferred");
        const ToolRun run = runTool(folder, arguments << url);
        // An empty notice marks a case the dialog accepts. Otherwise the tool has to give the
        // dialog's own words after its name, end with status 2 and leave the file as it was.
        if (notice.isEmpty()) {
            QCOMPARE(run.err, QByteArray());
            QCOMPARE(run.status, 0);
            QCOMPARE(serverSection(readFile(iniPath(folder))), section);
            QCOMPARE(readFile(iniPath(folder)),
                     "[SETTINGS]\nSTime=4\n[SERVERLIST]\n" + section + "[OTHER]\nkeep=1\n");
        } else {
            QCOMPARE(QString::fromUtf8(run.err), QStringLiteral("orvanto-server: ") + notice + u'\n');
            QCOMPARE(run.status, 2);
            QCOMPARE(readFile(iniPath(folder)), before);
        }
    }

    // Every change is one write of the file, in its encoding, with its line ends, comments and every
    // other line byte for byte.
    void editKeepsTheFileApartFromTheChange_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("expected");

        // The pieces carry details that a parser writing the file anew would lose: spaces around
        // an equals sign, an empty line, a comment between servers and, in the tail, a space at
        // the end of a line.
        const QByteArray head = "[SETTINGS]\r\nSTime=4\r\nProEnd = 0\r\n\r\n[SERVERLIST]\r\n";
        const QByteArray a = "0|0|http://a/|osm|\r\n";
        const QByteArray comment = "; Kommentar\r\n";
        // The literal is split because a hex escape takes every hex digit that follows: unsplit,
        // the e of the name would be read as part of \x9f.
        const QByteArray p = "1|0|ftp://karl:GeHeim@p/|Stra\xc3\x9f"
                             "e|\r\n";
        const QByteArray b = "0|0|http://b/|osm|\n"; // a line end of its own
        const QByteArray tail = "\r\n[Andere]\r\nk = \xc3\xa4 \r\n";
        const struct {
            const char* name;
            QList<QAnyStringView> arguments;
            // A new server goes after the last server line and before the empty line, with scheme
            // and host in lower case and the path as given. A key is found whatever its case and
            // keeps its spelling and spaces, so "proend" changes "ProEnd = 0" to "ProEnd = 1". A
            // new key goes after the last one of [SETTINGS].
            QByteArray expected;
        } edits[] = {
            {"add",
             {"add", "--map", "topo", "HTTPS://T.Example/{z}/{x}/{y}.png"},
             head + a + comment + p + b + "0|0|https://t.example/{z}/{x}/{y}.png|topo|\r\n" + tail},
            {"remove", {"remove", "2"}, head + a + comment + p + tail},
            {"down",
             {"down", "1"},
             head + "0|0|http://b/|osm|\r\n" + comment + p + "0|0|http://a/|osm|\n" + tail},
            {"up",
             {"up", "2"},
             head + "0|0|http://b/|osm|\r\n" + comment + p + "0|0|http://a/|osm|\n" + tail},
            {"set a key",
             {"set", "proend", "1"},
             "[SETTINGS]\r\nSTime=4\r\nProEnd = 1\r\n\r\n[SERVERLIST]\r\n" + a + comment + p + b + tail},
            {"set a new key",
             {"set", "Kontakt", "karten@example.org"},
             "[SETTINGS]\r\nSTime=4\r\nProEnd = 0\r\nKontakt=karten@example.org\r\n\r\n[SERVERLIST]\r\n" + a +
                 comment + p + b + tail},
        };
        // Each of the six edits runs in each of the four encodings, 24 rows in all, named for
        // example "down, UTF-16LE".
        for (const char* encoding : {"UTF-8", "UTF-8 with mark", "UTF-16LE", "UTF-16BE"}) {
            for (const auto& edit : edits)
                QTest::addRow("%s, %s", edit.name, encoding)
                    << QByteArray(encoding) << list(edit.arguments) << edit.expected;
        }
    }
    void editKeepsTheFileApartFromTheChange()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, expected);
        // This must stay the same text as head, a, comment, p, b and tail joined in the data
        // function, since the expected files are built from those pieces.
        const QByteArray before = "[SETTINGS]\r\nSTime=4\r\nProEnd = 0\r\n\r\n[SERVERLIST]\r\n"
                                  "0|0|http://a/|osm|\r\n; Kommentar\r\n1|0|ftp://karl:GeHeim@p/|Stra\xc3\x9f"
                                  "e|\r\n0|0|http://b/|osm|\n\r\n[Andere]\r\nk = \xc3\xa4 \r\n";
        ProgramFolder folder;
        writeFile(iniPath(folder), encoded(before, encoding));
        const ToolRun run = runTool(folder, arguments);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.status, 0);
        // Both texts go through encoded(), so a lost mark or a changed encoding fails here just as
        // a wrong line does.
        QCOMPARE(readFile(iniPath(folder)), encoded(expected, encoding));
        // A file that holds a password stays its owner's.
        QCOMPARE(QFile::permissions(iniPath(folder)) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    }

    void listShowsBothListsInOrder()
    {
        ProgramFolder folder;
        // The preferred server stands first in the file and yet is listed third: standard servers
        // come first, then preferred ones, then the lines that belong to neither list. Those still
        // get a number, 4 and 5 here, and the reason why they are not used.
        writeFile(iniPath(folder),
                  "[SERVERLIST]\n1|0|https://karl:GeHeim@p/{z}/{x}/{y}.png|osm|\n2|0|x|\n"
                  "0|0|http://a/|osm|\n0|0|http://b/|o sm|\nkaputt\n[SETTINGS]\nTopServer=0\n");
        ToolRun run = runTool(folder, {QStringLiteral("list")});
        QCOMPARE(run.status, 0);
        QCOMPARE(QString::fromUtf8(run.out),
                 QStringLiteral(
                     "1\tStandard\tosm\thttp://a/\tverwendet\n"
                     "2\tStandard\to sm\thttp://b/\tnicht verwendet (Leerzeichen im Kartentyp \"o sm\")\n"
                     "3\tBevorzugt\tosm\thttps://karl:***@p/{z}/{x}/{y}.png\tverwendet\n"
                     "4\t-\t\t2|0|x|\tnicht verwendet (unbekannte Listenart 2)\n"
                     "5\t-\t\tkaputt\tnicht lesbar (Typen unverträglich)\n"));
        // The password must not turn up anywhere in the output, not only be masked in the address
        // column.
        QVERIFY(!run.out.contains("GeHeim"));

        // With TopServer at 1 only preferred servers are used, so the same standard server keeps
        // its place and number and changes only its state.
        QCOMPARE(runTool(folder, list({"set", "TopServer", "1"})).status, 0);
        run = runTool(folder, {QStringLiteral("list")});
        QVERIFY(run.out.startsWith("1\tStandard\tosm\thttp://a/\tnicht verwendet (nur bevorzugte Server)\n"));
    }

    void statusTellsWhatHappened_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Takes the write permission from the INI before the run, to tell cases that write from
        // those that do not.
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // the start of the one line on standard error

        QTest::newRow("no command") << QStringList{} << false << 2 << "orvanto-server: Der Befehl fehlt";
        QTest::newRow("unknown command")
            << list({"sort"}) << false << 2 << "orvanto-server: Unbekannter Befehl \"sort\"";
        QTest::newRow("unknown option")
            << list({"list", "--all"}) << false << 2 << "orvanto-server: Unbekannte Angabe \"--all\"";
        QTest::newRow("add without a map type")
            << list({"add", "http://c/"}) << false << 2 << "orvanto-server: --map fehlt";
        // The file of this test has two server lines, so 3 is the first number without one.
        QTest::newRow("number beyond the lines")
            << list({"remove", "3"}) << false << 2 << "orvanto-server: Keine Server-Zeile mit der Nummer 3";
        QTest::newRow("number that is none")
            << list({"up", "x"}) << false << 2 << "orvanto-server: Ungültige Nummer \"x\"";
        QTest::newRow("first cannot go up")
            << list({"up", "1"}) << false << 2
            << "orvanto-server: Der Server 1 steht schon oben in seiner Liste";
        // 0 lies just below the smallest value allowed, and the message has to name both limits.
        QTest::newRow("value out of the window's range")
            << list({"set", "STime", "0"}) << false << 2
            << "orvanto-server: Ungültiger Wert \"0\" für STime: erlaubt sind die ganzen Zahlen von 1 bis "
               "60.";
        QTest::newRow("unknown setting") << list({"set", "Farbe", "rot"}) << false << 2
                                         << "orvanto-server: Unbekannte Einstellung \"Farbe\"";
        // A failed write ends with status 1, apart from the 2 for a wrong call, so a script can
        // tell them apart.
        QTest::newRow("read-only file")
            << list({"add", "--map", "osm", "http://c/"}) << true << 1 << "orvanto-server: Nicht geschrieben";
        // STime is 4 already, so there is nothing to write and the call succeeds even on a
        // read-only file.
        QTest::newRow("unchanged value") << list({"set", "STime", "4"}) << true << 0 << "";
    }
    void statusTellsWhatHappened()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, readOnly);
        QFETCH(int, status);
        QFETCH(QString, error);
        ProgramFolder folder;
        const QByteArray before =
            "[SETTINGS]\nSTime=4\n[SERVERLIST]\n0|0|http://a/|osm|\n1|0|http://p/|osm|\n";
        writeFile(iniPath(folder), before);
        if (readOnly)
            QFile::setPermissions(iniPath(folder), QFileDevice::ReadOwner);
        const ToolRun run = runTool(folder, arguments);
        QCOMPARE(run.status, status);
        // Every text starts with an empty one, so a case without an error has to check separately
        // that nothing was written to standard error.
        QVERIFY2(error.isEmpty() ? run.err.isEmpty() : QString::fromUtf8(run.err).startsWith(error),
                 run.err.constData());
        QCOMPARE(run.err.count('\n'), error.isEmpty() ? 0 : 1);
        // None of the cases may change the file, neither the refused ones nor the one that sets
        // the value it already has.
        QCOMPARE(readFile(iniPath(folder)), before);
    }

    void helpAndVersion()
    {
        ProgramFolder folder;
        const ToolRun help = runTool(folder, {QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.startsWith("Aufruf: orvanto-server"));
        QVERIFY(help.out.contains("Rückgabewert"));
        const ToolRun version = runTool(folder, {QStringLiteral("--version")});
        QCOMPARE(version.status, 0);
        // The version is joined into the expected text at compile time, so the test and the tool
        // have to be built with the same ORVANTO_VERSION.
        QCOMPARE(version.out, QByteArray("orvanto-server " ORVANTO_VERSION "\n"));
    }

    // A copy without a display that found no server for a map type takes up the server the tool adds,
    // and stores the next list of that map type.
    void headlessCopyTakesUpAnAddedServer()
    {
        HttpServer server;
        QVERIFY(server.listen());
        server.setGenerator(QStringLiteral("/osm/"), [](const QString& path) { return tileImage(path); });
        ProgramFolder folder;
        // The only server is for map type sat, so the program starts without one for osm.
        writeFile(iniPath(folder), "[SETTINGS]\nSTime=10\n[SERVERLIST]\n0|0|" +
                                       server.url(QStringLiteral("/sat/")).toUtf8() + "|sat|\n");
        HeadlessCopy copy(folder);
        putList(folder, "osm 1 0 0\n");
        // The list ends without a server: its line is given up and the file goes.
        QVERIFY(FormFixture::waitFor(
            [&] {
                // Both are needed before the server is added: the entry in gettiles.failed shows
                // that the running program looked for an osm server and found none, and the
                // missing gettiles makes room for the next putList().
                return !QFile::exists(folder.path(QStringLiteral("gettiles"))) &&
                       readFile(folder.path(QStringLiteral("gettiles.failed")))
                           .contains("kein Server definiert");
            },
            20000));

        const ToolRun add =
            runTool(folder, list({"add", "--map", "osm", server.url(QStringLiteral("/osm/"))}));
        QCOMPARE(add.status, 0);
        // The tile given up before is asked for again next to a new one, so the test also shows
        // that the earlier failure does not keep it from being stored.
        putList(folder, "osm 1 0 0\nosm 1 1 0\n");
        QVERIFY(FormFixture::waitFor(
            [&] {
                return QFile::exists(folder.path(QStringLiteral("osm/osm/1/0/0.png"))) &&
                       QFile::exists(folder.path(QStringLiteral("osm/osm/1/1/0.png")));
            },
            20000));
    }

    // A server added while a list runs takes tiles of that list: the slot table is rebuilt at the
    // next scheduling pass.
    void serverAddedDuringAListTakesItsTiles()
    {
        HttpServer slow;
        HttpServer fast;
        QVERIFY(slow.listen() && fast.listen());
        HttpServer::Route delayed;
        delayed.generator = [](const QString& path) { return tileImage(path); };
        // The delay keeps the list in work long enough for the tool to add the second server; with
        // quick answers all 16 tiles could be done before that.
        delayed.latencyMs = 300;
        slow.setRoute(QStringLiteral("/osm/"), delayed);
        fast.setGenerator(QStringLiteral("/osm/"), [](const QString& path) { return tileImage(path); });
        ProgramFolder folder;
        writeFile(iniPath(folder), "[SETTINGS]\nSTime=10\n[SERVERLIST]\n0|0|" +
                                       slow.url(QStringLiteral("/osm/")).toUtf8() + "|osm|\n");
        HeadlessCopy copy(folder);
        QByteArray lines;
        for (int x = 0; x < 16; ++x)
            lines += "osm 4 " + QByteArray::number(x) + " 0\n";
        putList(folder, lines);
        // The first request shows that the program is working on the list with the slow server
        // alone. A server added earlier could have been read at the start, which is not what is
        // tested.
        QVERIFY(FormFixture::waitFor([&] { return slow.requestCount() > 0; }, 20000));

        QCOMPARE(runTool(folder, list({"add", "--map", "osm", fast.url(QStringLiteral("/osm/"))})).status, 0);
        // The program removes the request file when the list is done, so the counts and files
        // below are final.
        QVERIFY(FormFixture::waitFor([&] { return !QFile::exists(folder.path(QStringLiteral("gettiles"))); },
                                     30000));
        // One request is enough as proof: how many tiles each server gets depends on timing. The
        // loop then checks that none of the 16 was lost when the second server came in.
        QVERIFY(fast.requestCount() > 0);
        for (int x = 0; x < 16; ++x)
            QVERIFY(QFile::exists(folder.path(QStringLiteral("osm/osm/4/%1/0.png").arg(x))));
    }
};

QTEST_MAIN(TestServerTool)
#include "test_server_tool.moc"
