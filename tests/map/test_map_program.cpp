/*
 * Checks the map program from outside: it is started as a child process and judged by its exit
 * status, its two output streams and what it leaves in a temporary folder. runMap starts it and
 * collects the result in a Run, while writeFile prepares the folders. The tests cover the command
 * line answers, a start without a display, a file that is no package and folders that cannot be
 * used. Expected texts are compared in full or in part, so a message changed in the program has to
 * be changed here too.
 */
#include "core/fetch/RequestWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Blocks until the program ends, for at most 30 seconds. A timeout, a crash or a failed start
// gives exit code -1, which no test here expects, so a hanging program fails its test and does not
// stall the whole run.
Run runMap(const QStringList& arguments, bool withPlatform = true)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!withPlatform) // as on a machine without a display
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVANTO_MAP_EXECUTABLE), arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// A QVERIFY that fails here leaves only this helper; the test is marked as failed but its body
// runs on. The file closes when the function returns, so the content is written before the program
// is started.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

// orvanto-map as a user starts it: its texts and the folders it refuses before any window opens.
class TestMapProgram final : public QObject {
    Q_OBJECT

private slots:
    void helpVersionAndArgumentErrorsAreGerman_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                              << "Aufruf: orvanto-map [--dir ORDNER] [--root ORDNER] [--package DATEI]"
                              << "";
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << "orvanto-map " ORVANTO_VERSION "\n"
                                 << "";
        QTest::newRow("unknown argument")
            << QStringList{QStringLiteral("--zoom"), QStringLiteral("3")} << 2 << ""
            << "orvanto-map: Unbekannte Angabe \"--zoom\" (Hilfe mit --help)\n";
        QTest::newRow("folder missing") << QStringList{QStringLiteral("--dir")} << 2 << ""
                                        << "orvanto-map: Nach --dir fehlt der Wert\n";
    }
    void helpVersionAndArgumentErrorsAreGerman()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run run = runMap(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // The column out holds only the wanted beginning, so the help may go on after its usage
        // line. An empty out needs its own check: every string starts with the empty one, and
        // startsWith would let unexpected output pass.
        QVERIFY2(out.isEmpty() ? run.out.isEmpty() : run.out.startsWith(out), qPrintable(run.out));
        QCOMPARE(run.err, err);
    }

    // No display and no platform chosen: one German line and status 1 at once, nothing written.
    void withoutADisplayTheWindowEndsAtOnce()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        // With an executable orvanto in place the folder gives no cause for the notice about a
        // missing program, so what remains to be reported is the display.
        writeFile(folder + QStringLiteral("orvanto"), "#!/bin/sh\n");
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("orvanto"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const Run run = runMap({QStringLiteral("--dir"), folder}, false);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err,
                 QStringLiteral("orvanto-map: Keine Anzeige gefunden (DISPLAY und WAYLAND_DISPLAY sind "
                                "leer): das Kartenfenster kann nicht geöffnet werden.\n"));
        // Hidden entries are listed too, so a leftover file of whatever name makes the comparison
        // fail.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("orvanto")});
    }

    // A file given as package that is none: one German line, status 1, the file as it was.
    void fileThatIsNoPackageGetsANotice()
    {
        QTemporaryDir dir;
        const QString notes = dir.path() + QStringLiteral("/notizen.mbtiles");
        writeFile(notes, "keine Datenbank\n");
        const Run run = runMap({QStringLiteral("--package"), notes});
        QCOMPARE(run.exitCode, 1);
        // Other lines may stand before the notice on the error stream. Either the notice is
        // everything, or a line break comes directly before the path, so that it starts a line of
        // its own.
        QVERIFY2(run.err.endsWith(u'\n' + notes +
                                  QStringLiteral(" ist kein MBTiles-Paket (keine SQLite-Datenbank).\n")) ||
                     run.err == notes + QStringLiteral(" ist kein MBTiles-Paket (keine SQLite-Datenbank).\n"),
                 qPrintable(run.err));
        QFile file(notes);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keine Datenbank\n"));
        const Run missing =
            runMap({QStringLiteral("--package"), dir.path() + QStringLiteral("/fehlt.mbtiles")});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains(QStringLiteral("existiert nicht")), qPrintable(missing.err));
    }

    void unusableFolderGetsANoticeAndWritesNothing_data()
    {
        QTest::addColumn<bool>("withProgram");
        QTest::addColumn<QString>("rootFile"); // a file standing where the tile root belongs
        QTest::addColumn<QString>("notice");
        QTest::newRow("folder without orvanto") << false << ""
                                                << "liegt kein Programm orvanto";
        QTest::newRow("tree that cannot be read") << true << "osm"
                                                  << "kann nicht gelesen werden";
        // Here the name is passed with --root; the row above passes no root and puts the file at
        // osm, where the tree is looked for by default.
        QTest::newRow("root given that cannot be read") << true << "tiles"
                                                        << "kann nicht gelesen werden";
    }
    void unusableFolderGetsANoticeAndWritesNothing()
    {
        QFETCH(bool, withProgram);
        QFETCH(QString, rootFile);
        QFETCH(QString, notice);
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        if (withProgram) {
            writeFile(folder + QStringLiteral("orvanto"), "#!/bin/sh\n");
            QVERIFY(QFile::setPermissions(folder + QStringLiteral("orvanto"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        if (!rootFile.isEmpty())
            writeFile(folder + rootFile, "no folder");
        QStringList arguments{QStringLiteral("--dir"), folder};
        if (rootFile == u"tiles")
            arguments << QStringLiteral("--root") << QStringLiteral("tiles");
        const Run run = runMap(arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(notice), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(requestFilePath(folder)));
        // The first row expects 0 entries, the other two 1 + 1 = 2: the script and the blocking
        // file, with nothing added by the program.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
                 int(withProgram) + int(!rootFile.isEmpty()));
    }
};

// This process creates no window itself, so it does without a GUI application object and needs no
// display.
QTEST_GUILESS_MAIN(TestMapProgram)
#include "test_map_program.moc"
