// The programs of the suite as a caller starts them: one way to ask for help and the version, one way
// to refuse an argument, the same words in their texts, and option values that keep their dashes.
#include "core/text/CommandLine.h"
#include "support/FormFixture.h"
#include "support/ProgramRun.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QFileInfo>
#include <QtTest>

namespace {

// Starts the executables through a shell in a ProgramFolder and compares exit status, standard
// output and standard error with expected German texts. One table of programs produces the shared
// rows for help, version and unknown arguments, so the programs are held to the same wording.
// Further rows and tests cover single programs, folders that do not exist, and a path with dashes,
// for which a local HttpServer delivers the tile. Each test builds its own folder, so no run sees
// files left by another.
struct Program {
    const char* name;
    const char* command; // as the shell in the program folder runs it
};

// Each entry adds four rows to helpVersionAndUnknownArguments_data(). The main program is named
// relative to the program folder, where its copy lies; the others are started from the path set at
// build time.
const Program programs[] = {
    {"orvanto", "./orvanto"},
    {"orvanto-request", ORVANTO_REQUEST_EXECUTABLE},
    {"orvanto-export", ORVANTO_EXPORT_EXECUTABLE},
    {"orvanto-map", ORVANTO_MAP_EXECUTABLE},
    {"orvanto-tileserver", ORVANTO_TILESERVER_EXECUTABLE},
    {"orvanto-server", ORVANTO_SERVER_EXECUTABLE},
};

ProgramFolder::Outcome runIn(const ProgramFolder& folder, const QByteArray& command)
{
    return folder.runCommand(command, ProgramFolder::offscreenEnvironment(), 30000);
}

} // namespace

class TestProgramInterfaces final : public QObject {
    Q_OBJECT

private slots:
    // outStart has three meanings. Empty demands empty standard output, a text ending in a newline
    // is the whole output, and anything else is just its beginning. So the version line is
    // compared in full, while "Aufruf: orvanto " merely has to come first.
    void helpVersionAndUnknownArguments_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("outStart");
        QTest::addColumn<QByteArrayList>("outHolds");
        QTest::addColumn<QByteArray>("err");

        // Phrases that every program's help must contain word for word; changing one means
        // changing all the programs in the table.
        const QByteArrayList glossary{"diese Hilfe zeigen", "Version zeigen",
                                      "Rückgabewert:", "ungültige Angaben"};
        for (const Program& program : programs) {
            const QByteArray name(program.name);
            QTest::addRow("%s --help", program.name)
                << QByteArray("--help") << QByteArray(program.command) << 0 << "Aufruf: " + name + ' '
                << glossary << QByteArray();
            QTest::addRow("%s --version", program.name)
                << QByteArray("--version") << QByteArray(program.command) << 0
                << name + " " ORVANTO_VERSION "\n"
                << QByteArrayList{} << QByteArray();
            QTest::addRow("%s --bogus", program.name)
                << QByteArray("--bogus") << QByteArray(program.command) << 2 << QByteArray()
                << QByteArrayList{} << name + ": Unbekannte Angabe \"--bogus\" (Hilfe mit --help)\n";
            // The unknown argument wins even after --help, and standard output must stay empty, so
            // a program has to look at all its arguments before it prints the help.
            QTest::addRow("%s --help --bogus", program.name)
                << QByteArray("--help --bogus") << QByteArray(program.command) << 2 << QByteArray()
                << QByteArrayList{} << name + ": Unbekannte Angabe \"--bogus\" (Hilfe mit --help)\n";
        }
        QTest::newRow("orvanto, long option of a companion tool")
            << QByteArray("--root /x -x1") << QByteArray("./orvanto") << 2 << QByteArray() << QByteArrayList{}
            << QByteArray("orvanto: Unbekannte Angabe \"--root\" (Hilfe mit --help)\n");
        // helpText() separates its lines with CR LF while the console output uses LF alone, hence
        // the replacement. The final newline also makes the test compare the full text.
        QTest::newRow("orvanto -?")
            << QByteArray("-?") << QByteArray("./orvanto") << 0
            << QString(helpText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8() + '\n'
            << QByteArrayList{} << QByteArray();
        QTest::newRow("orvanto-request box")
            << QByteArray("--help") << QByteArray(ORVANTO_REQUEST_EXECUTABLE) << 0 << QByteArray("Aufruf: ")
            << QByteArrayList{"--bbox W,S,O,N"} << QByteArray();
        QTest::newRow("orvanto-export box")
            << QByteArray("--help") << QByteArray(ORVANTO_EXPORT_EXECUTABLE) << 0 << QByteArray("Aufruf: ")
            << QByteArrayList{"--bbox W,S,O,N"} << QByteArray();
    }

    // Help and version go to standard output with status 0; an unknown "--" argument is refused with
    // one line and status 2, and starts nothing.
    void helpVersionAndUnknownArguments()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QByteArray, command);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, outStart);
        QFETCH(QByteArrayList, outHolds);
        QFETCH(QByteArray, err);

        ProgramFolder folder;
        // The command is quoted because its path may hold blanks. The arguments are not, so the
        // shell splits "--help --bogus" into two.
        const ProgramFolder::Outcome run = runIn(folder, "'" + command + "' " + arguments);
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(outStart.isEmpty() ? run.out.isEmpty() : run.out.startsWith(outStart), run.out.constData());
        if (outStart.endsWith('\n'))
            QCOMPARE(run.out, outStart); // the whole text
        for (const QByteArray& words : outHolds)
            QVERIFY2(run.out.contains(words), words.constData());
        QCOMPARE(run.err, err);
        // A started program could leave a tile folder or an INI behind; their absence shows that
        // the call did nothing beyond its answer.
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("osm"))));
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("orvanto.INI"))));
    }

    void folderThatNeverExisted_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("orvanto-export")
            << QByteArray("'" ORVANTO_EXPORT_EXECUTABLE "' gone/osm osm.mbtiles")
            << QByteArray("orvanto-export: Der Ordner gone/osm existiert nicht\n");
        QTest::newRow("orvanto-map") << QByteArray("'" ORVANTO_MAP_EXECUTABLE "' --dir gone")
                                     << QByteArray("existiert nicht.\n");
        QTest::newRow("orvanto-request")
            << QByteArray("'" ORVANTO_REQUEST_EXECUTABLE "' --map osm --bbox 1,1,2,2 --zoom 1 --dir gone")
            << QByteArray("existiert nicht.\n");
        QTest::newRow("orvanto-server") << QByteArray("'" ORVANTO_SERVER_EXECUTABLE "' --dir gone list")
                                        << QByteArray("existiert nicht.\n");
    }

    // Asks for a status other than 0 without fixing which, and compares the end of standard error,
    // since some rows give the closing words and not the whole line.
    void folderThatNeverExisted()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, err);
        ProgramFolder folder;
        const ProgramFolder::Outcome run = runIn(folder, command);
        QVERIFY(run.ended);
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.err.endsWith(err), run.err.constData());
    }

    // The shell removes the quotes, so the first two rows reach the program as the same single
    // argument, while the third hands over option and path as two. The last has the capital -R
    // between other options.
    void pathWithDashes_data()
    {
        QTest::addColumn<QByteArray>("option"); // %1 stands for the folder's path
        QTest::newRow("attached") << QByteArray("-r%1my-maps");
        QTest::newRow("attached, quoted for the shell") << QByteArray("-r\"%1my-maps\"");
        QTest::newRow("apart, quoted for the shell") << QByteArray("-r \"%1my-maps\"");
        QTest::newRow("attached, after other options") << QByteArray("-m -R%1my-maps -c");
    }

    // However the shell has split it, the path given with -r keeps its dashes.
    void pathWithDashes()
    {
        QFETCH(QByteArray, option);
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/t/"), [](const QString& path) { return tileImage(path); });
        ProgramFolder folder;
        // The server list sends map type osm to the local test server, so the run needs no outside
        // network. The one request, "osm 2 1 3", must end up as osm/2/1/3.png below the given
        // path.
        writeFile(folder.path(QStringLiteral("orvanto.INI")),
                  "[SERVERLIST]\n0|0|" + http.url(QStringLiteral("/t/")).toUtf8() + "|osm|\n");
        writeFile(folder.path(QStringLiteral("gettiles")), "osm 2 1 3\n");

        const ProgramFolder::Outcome run =
            runIn(folder, "./orvanto -x1 " + QString::fromUtf8(option).arg(folder.dir()).toUtf8());
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(QFileInfo(folder.path(QStringLiteral("my-maps/osm/2/1/3.png"))).isFile(),
                 run.err.constData());
        // Catches a value cut at its first dash: "my-maps" would become "my" and "-maps" would be
        // taken for further options.
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("my"))));
    }
};

QTEST_MAIN(TestProgramInterfaces)
#include "test_program_interfaces.moc"
