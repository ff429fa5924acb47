// Every program against what is not a regular file at the names it opens by itself: FIFOs, folders,
// dangling and looping links at the lock, the INI, the export's package. Each run must end by itself
// (the bounds below only keep a hang from holding the suite) with its status and a line naming the file.
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts something other than a regular file at a name a program opens, starts the real executable
// as a child process and judges it by exit status and standard error. Rows from a _data slot reach
// the test slot of the same name through QFETCH. plant() and writeFile() prepare a ProgramFolder
// before the process starts, since the programs look at their names during start-up. runToEnd()
// then turns both a hang and a crash into values the checks can compare. Two further tests cover
// names that are not UTF-8 and a signal sent while the lock is a FIFO.
enum class Kind { Fifo, Folder, DanglingLink, LoopingLink };
enum class Program { Orvanto, Map, Export };

// Works through the bare POSIX calls because Qt has no way to make a FIFO; encodeName() gives the
// bytes the file system expects. The name must still be free, as mkfifo, mkdir and symlink all
// fail on an existing one.
void plant(const QString& path, Kind kind)
{
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case Kind::Fifo:
        // Opening a FIFO for reading normally blocks until someone opens it for writing, and no
        // test ever does. A program that opens the name without care therefore hangs here.
        QVERIFY(::mkfifo(name.constData(), 0644) == 0);
        break;
    case Kind::Folder:
        QVERIFY(QDir().mkdir(path));
        break;
    case Kind::DanglingLink:
        // A relative target is resolved against the folder of the link, so this points at
        // "nowhere" beside it, which no test creates. The name is taken, yet a check that follows
        // links reports that nothing exists.
        QVERIFY(::symlink("nowhere", name.constData()) == 0);
        break;
    case Kind::LoopingLink:
        // The link is its own target, so resolving it never arrives anywhere and the system gives
        // up with an error.
        QVERIFY(::symlink(name.constData(), name.constData()) == 0);
        break;
    }
}

// Creates the folders above the file first, so "osm/1/0/0.png" works in an empty folder. The QFile
// closes on return, which puts the content on disk before a program is started.
void writeFile(const QString& path, const QByteArray& content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

struct Ending {
    bool ended = false;
    int exitCode = -1;
    QByteArray err;
};

// Expects a process that was started and whose end has not been noticed yet, because
// waitForFinished() also returns false for one that is already finished. The second wait after
// kill() collects the dead process, so its exit status is settled and the rest of its standard
// error can be read.
Ending runToEnd(QProcess& process, int boundMs)
{
    Ending ending;
    ending.ended = process.waitForFinished(boundMs);
    if (!ending.ended) {
        process.kill();
        process.waitForFinished();
    }
    // A crash or a kill has no exit code of its own; -1 keeps it apart from the statuses 0, 1 and
    // 2 that the tests expect.
    ending.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ending.err = process.readAllStandardError();
    return ending;
}

QByteArray smallPng()
{
    // One 1 x 1 PNG, whole.
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJ"
        "RU5ErkJggg==");
}

} // namespace

class TestNonRegularFiles : public QObject {
    Q_OBJECT

private slots:
    void refusedOrTakenOver_data()
    {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("named"); // in standard error; empty: nothing asked

        const QString lock = QStringLiteral(".orvanto.lock");
        const QString ini = QStringLiteral("orvanto.INI");
        const QString package = QStringLiteral("out.mbtiles");
        // A lock that is no regular file names no running copy: taken over, the run goes on.
        QTest::newRow("lock a dangling link")
            << Program::Orvanto << lock << Kind::DanglingLink << 0 << QByteArray();
        QTest::newRow("lock a looping link")
            << Program::Orvanto << lock << Kind::LoopingLink << 0 << QByteArray();
        QTest::newRow("lock a FIFO") << Program::Orvanto << lock << Kind::Fifo << 0 << QByteArray();
        // A folder is the exception among the lock rows: the run is expected to end with status 1
        // and name the lock, where links and a FIFO are taken over with status 0.
        QTest::newRow("lock a folder")
            << Program::Orvanto << lock << Kind::Folder << 1 << QByteArray(".orvanto.lock");
        QTest::newRow("INI a FIFO") << Program::Orvanto << ini << Kind::Fifo << 1
                                    << QByteArray("orvanto.INI");
        QTest::newRow("INI a folder")
            << Program::Orvanto << ini << Kind::Folder << 1 << QByteArray("orvanto.INI");
        // Although the target of the link is absent, the expected result is a refusal with status
        // 1, not a start as if there were no INI.
        QTest::newRow("INI a dangling link")
            << Program::Orvanto << ini << Kind::DanglingLink << 1 << QByteArray("orvanto.INI");
        QTest::newRow("map: INI a FIFO")
            << Program::Map << ini << Kind::Fifo << 1 << QByteArray("orvanto.INI");
        QTest::newRow("map: INI a looping link")
            << Program::Map << ini << Kind::LoopingLink << 1 << QByteArray("orvanto.INI");
        QTest::newRow("export: package a FIFO")
            << Program::Export << package << Kind::Fifo << 1 << QByteArray("out.mbtiles");
        QTest::newRow("export: package a looping link")
            << Program::Export << package << Kind::LoopingLink << 1 << QByteArray("out.mbtiles");
    }

    void refusedOrTakenOver()
    {
        QFETCH(Program, program);
        QFETCH(QString, name);
        QFETCH(Kind, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, named);

        const ProgramFolder folder;
        plant(folder.path(name), kind);
        // Gives the export a tree with one real tile, so a failing run is not down to an empty
        // source folder.
        writeFile(folder.path(QStringLiteral("osm/1/0/0.png")), smallPng());
        QProcess process;
        process.setWorkingDirectory(folder.dir());
        process.setProcessEnvironment(ProgramFolder::offscreenEnvironment());
        switch (program) {
        case Program::Orvanto:
            process.start(folder.path(QStringLiteral("orvanto")), {QStringLiteral("-x1")});
            break;
        case Program::Map:
            process.start(QStringLiteral(ORVANTO_MAP_EXECUTABLE), {QStringLiteral("--dir"), folder.dir()});
            break;
        case Program::Export:
            process.start(QStringLiteral(ORVANTO_EXPORT_EXECUTABLE),
                          {folder.path(QStringLiteral("osm")), folder.path(name)});
            break;
        }
        QVERIFY(process.waitForStarted());
        const Ending ending = runToEnd(process, 30000);
        // Comes before the status check so that a hang is reported as one, together with what the
        // program wrote, and not as a puzzling -1.
        QVERIFY2(ending.ended, ending.err.constData());
        QCOMPARE(ending.exitCode, status);
        if (!named.isEmpty())
            QVERIFY2(ending.err.contains(named), ending.err.constData());
        // Limited to FIFOs that were refused: a lock that was taken over need not be a FIFO any
        // more, and exists() follows links, so it would be false for a dangling or looping link
        // that is still in place.
        if (kind == Kind::Fifo && status == 1) // the FIFO itself stays where it was
            QVERIFY(QFileInfo(folder.path(name)).exists());
    }

    // A name that is not UTF-8 would be written as another name (U+FFFD in its place): refused with
    // status 2 before anything is read or written.
    void nameThatIsNotUtf8EndsWithStatusTwo_data()
    {
        // The commands are raw bytes for a shell because the lone byte 0xE9 is not valid UTF-8 and
        // would not survive a QString. In the literals, the character after \xe9 must not be a hex
        // digit, or it would become part of the escape.
        QTest::addColumn<QByteArray>("command"); // run in the program folder
        QTest::addColumn<QString>("written");    // must not appear
        const QByteArray request = QByteArray("'") + ORVANTO_REQUEST_EXECUTABLE + "'";
        const QByteArray exporter = QByteArray("'") + ORVANTO_EXPORT_EXECUTABLE + "'";
        QTest::newRow("export: tree") << exporter + " osm-\xe9 out.mbtiles" << QStringLiteral("out.mbtiles");
        QTest::newRow("export: package")
            << exporter + " osm paket-\xe9.mbtiles" << QStringLiteral("paket-\uFFFD.mbtiles");
        QTest::newRow("export: name")
            << exporter + " --name caf\xe9 osm out.mbtiles" << QStringLiteral("out.mbtiles");
        QTest::newRow("request: map type")
            << request + " --dir . --map osm\xe9 --bbox 13,52,14,53 --zoom 3" << QStringLiteral("gettiles");
        QTest::newRow("request: folder")
            << request + " --dir ./\xe9 --map osm --bbox 13,52,14,53 --zoom 3" << QStringLiteral("\uFFFD");
    }

    void nameThatIsNotUtf8EndsWithStatusTwo()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, written);
        const ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("osm/1/0/0.png")), smallPng());
        // Both folders really exist under their raw names, so a refusal has to come from the
        // encoding and cannot be a plain missing folder; the check for "existiert nicht" below
        // relies on this. The concatenation needs dir() to end with a slash.
        QVERIFY(::mkdir((folder.dir().toUtf8() + "osm-\xe9").constData(), 0755) == 0);
        QVERIFY(::mkdir((folder.dir().toUtf8() + "\xe9").constData(), 0755) == 0);
        const ProgramFolder::Outcome outcome =
            folder.runCommand(command, ProgramFolder::offscreenEnvironment(), 30000);
        QVERIFY(outcome.ended);
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains("UTF-8"), outcome.err.constData());
        QVERIFY(!outcome.err.contains("existiert nicht"));
        QVERIFY(!QFileInfo::exists(folder.path(written)));
    }

    // A request list waits for the program while the lock is a FIFO: looking whether the program runs
    // must not hold the tool, so a signal still ends it.
    void signalEndsRequestToolBesideFifoLock()
    {
        const ProgramFolder folder;
        plant(folder.path(QStringLiteral(".orvanto.lock")), Kind::Fifo);
        // With a list already lying there, the tool has to wait instead of writing its own and
        // moving on.
        writeFile(folder.path(QStringLiteral("gettiles")), "osm 1 0 0\n");
        QProcess process;
        process.setWorkingDirectory(folder.dir());
        process.start(QStringLiteral(ORVANTO_REQUEST_EXECUTABLE),
                      {QStringLiteral("--dir"), folder.dir(), QStringLiteral("--map"), QStringLiteral("osm"),
                       QStringLiteral("--bbox"), QStringLiteral("13,52,14,53"), QStringLiteral("--zoom"),
                       QStringLiteral("3")});
        QVERIFY(process.waitForStarted());
        QByteArray err;
        // The macro evaluates its expression repeatedly. Each read delivers just the new bytes, so
        // they are gathered in err and a message that arrives in two pieces is still found.
        QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("läuft nicht"), 30000);
        ::kill(pid_t(process.processId()), SIGTERM);
        const Ending ending = runToEnd(process, 30000);
        QVERIFY2(ending.ended, err.constData());
        // Status 1 shows that the tool handled SIGTERM and left by itself; death by the signal
        // would come back from runToEnd() as -1.
        QCOMPARE(ending.exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestNonRegularFiles)
#include "test_non_regular_files.moc"
