/*
 * Starts the real executable as a separate process and judges it from outside, by its exit code,
 * its running time and the files it leaves. Each test has its own ProgramFolder and puts the input
 * there first: the ini file with settings and server lines, and a request list named gettiles
 * where tiles are wanted. Local HTTP and FTP servers must be listening before their URLs go into
 * the ini file. The checks after a run read the folder again, and for HTTP also the server's
 * request count.
 */
#include "support/FormFixture.h"
#include "support/FtpServer.h"
#include "support/ProgramRun.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QtTest>

namespace {
// One line per entry with path, size and modification time in milliseconds, so that a file
// created, removed, resized or merely rewritten changes the result. Hidden entries count too,
// which brings in the lock file with its leading dot.
QStringList folderState(const QString& dir)
{
    QStringList state;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        state << info.filePath() + u' ' + QString::number(info.size()) + u' ' +
                     info.lastModified().toString(Qt::ISODateWithMs);
    }
    // QDirIterator promises no order, so two listings of an unchanged folder compare equal only
    // after sorting.
    state.sort();
    return state;
}
} // namespace

// The real executable, run in folders of its own.
class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void endsByItselfAfterOneSecond()
    {
        ProgramFolder folder;
        // Starts at -1 so that a run which never sets it cannot pass for exit code 0.
        int exitCode = -1;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(folder.run({QStringLiteral("-x1")}, 15000, &exitCode));
        QCOMPARE(exitCode, 0);
        QVERIFY(clock.elapsed() >= 900);
        // Compares the whole file, so one more key written during the run fails the test.
        QCOMPARE(readFile(folder.path(QStringLiteral("orvanto.INI"))), QByteArray("[SETTINGS]\nProEnd=1\n"));
    }

    void secondCopyInTheSameFolderEndsAtOnce()
    {
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")), "[SETTINGS]\nSTime=9\n");
        QProcess first;
        folder.start(first, {});
        // The snapshot waits until the first copy has written its lock whole.
        QLockFile lock(folder.path(QStringLiteral(".orvanto.lock")));
        qint64 pid = 0;
        QVERIFY(FormFixture::waitFor(
            [&] { return lock.getLockInfo(&pid, nullptr, nullptr) && pid == first.processId(); }));
        // Both copies share this folder, so the comparison below also needs the running first copy
        // to write nothing in the meantime.
        const QStringList before = folderState(folder.dir());
        int exitCode = -1;
        QVERIFY(folder.run({QStringLiteral("-x1"), QStringLiteral("-k")}, 5000, &exitCode));
        QCOMPARE(exitCode, 4); // another copy holds the folder
        QCOMPARE(folderState(folder.dir()), before);
        QCOMPARE(first.state(), QProcess::Running);
        // A killed process cannot remove its lock. Waiting for its end matters because QLockFile
        // takes a lock for stale only when the process it names is gone.
        first.kill();
        first.waitForFinished();

        // A lock left by a killed copy is taken over.
        QVERIFY(folder.run({QStringLiteral("-x1")}, 15000, &exitCode));
        QCOMPARE(exitCode, 0);
    }

    void fetchesAListOf200TilesAndEnds()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/"), [](const QString& path) { return tileImage(path); });
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")),
                  "[SERVERLIST]\n0|0|" + http.url(QStringLiteral("/a/")).toLatin1() + "|osm|\n1|0|" +
                      http.url(QStringLiteral("/b/")).toLatin1() + "|osm|\n");
        QByteArray request;
        // Ten columns of twenty rows: i = 57 gives "osm 8 2 17", whose tile is looked up below as
        // osm/osm/8/2/17.png.
        for (int i = 0; i < 200; ++i)
            request += "osm 8 " + QByteArray::number(i / 20) + ' ' + QByteArray::number(i % 20) + '\n';
        writeFile(folder.path(QStringLiteral("gettiles")), request);
        int exitCode = -1;
        QVERIFY(folder.run({QStringLiteral("-x1")}, 30000, &exitCode));
        QCOMPARE(exitCode, 0);
        int stored = 0;
        for (int i = 0; i < 200; ++i) {
            const QString tile = folder.path(QStringLiteral("osm/osm/8/%1/%2.png").arg(i / 20).arg(i % 20));
            stored += readFile(tile).startsWith("\x89PNG") ? 1 : 0;
        }
        QCOMPARE(stored, 200);
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("gettiles"))));
        // Both server lines lead to this one server, so exactly 200 requests means no tile was
        // fetched twice, although either entry could deliver it.
        QCOMPARE(http.requestCount(), 200);
    }

    // The FTP server keeps the connection open and never answers QUIT; the program does not wait.
    void endsPromptlyBesideAnFtpServerIgnoringQuit()
    {
        QTemporaryDir ftpRoot;
        QVERIFY(QDir().mkpath(ftpRoot.filePath(QStringLiteral("8/0"))));
        // Each file is made from its y, and the same call rebuilds the expected bytes at the end.
        for (int y = 0; y < 2; ++y)
            writeFile(ftpRoot.filePath(QStringLiteral("8/0/%1.png").arg(y)), tileImage(QString::number(y)));
        FtpServer ftp;
        START_FTP_SERVER(ftp, ftpRoot.path(), FtpServer::Behaviour::IgnoreQuit);
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")), "[SETTINGS]\nSTime=5\n[SERVERLIST]\n0|0|" +
                                                                  ftp.url(QStringLiteral("/")).toLatin1() +
                                                                  "|osm|\n");
        writeFile(folder.path(QStringLiteral("gettiles")), "osm 8 0 0\nosm 8 0 1\n");
        int exitCode = -1;
        // A hang guard: waiting for the answer to QUIT takes two minutes per connection.
        QVERIFY(folder.run({QStringLiteral("-x1")}, 60000, &exitCode));
        QCOMPARE(exitCode, 0);
        // Comparing every byte shows that ending early does not cut a transfer short.
        for (int y = 0; y < 2; ++y)
            QCOMPARE(readFile(folder.path(QStringLiteral("osm/osm/8/0/%1.png").arg(y))),
                     tileImage(QString::number(y)));
    }
};

QTEST_MAIN(TestProgram)
#include "test_program.moc"
