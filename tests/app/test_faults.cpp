#include "core/errors/RuntimeError.h"
#include "core/storage/TileStore.h"
#include "support/FileSizeLimit.h"
#include "support/FormFixture.h"
#include "support/FtpServer.h"
#include "support/ProgramRun.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

int g_tilesChecked = 0;

// A tile too large for a few KiB of room: 64 x 64 pixels of noise as PNG, distinct for each path.
QByteArray largeTile(const QString& path)
{
    return noiseTile(quint32(qHash(path)), 64);
}

// A tile generator that remembers every body it sent, so stored files can be checked against them.
HttpServer::BodyGenerator recording(
    QSet<QByteArray>& sent,
    std::function<QByteArray(const QString&)> make = [](const QString& path) { return tileImage(path); })
{
    return [&sent, make = std::move(make)](const QString& path) {
        const QByteArray tile = make(path);
        sent.insert(tile);
        return tile;
    };
}

QByteArray requestLine(int x, int y)
{
    return "osm 8 " + QByteArray::number(x) + ' ' + QByteArray::number(y) + '\n';
}

// A tile file is whole when it holds exactly the bytes a server sent, or a PNG that decodes.
bool isWholeTile(const QByteArray& bytes, const QSet<QByteArray>& sent)
{
    return sent.contains(bytes) || (isPngData(bytes) && !QImage::fromData(bytes, "PNG").isNull());
}

// Everything the program left in its folder that it should not have: entries outside the tile tree
// (only the program, its INI, its lock and the request file may be there) and tiles that are not whole.
QStringList folderProblems(const ProgramFolder& folder, const QSet<QByteArray>& sent,
                           const QStringList& planted = {})
{
    QStringList problems;
    const QString dir = folder.dir();
    const QStringList allowed{
        QStringLiteral("orvanto"),  QStringLiteral("orvanto.INI"),     QStringLiteral(".orvanto.lock"),
        QStringLiteral("gettiles"), QStringLiteral("gettiles.failed"), QStringLiteral("gettiles.done"),
        QStringLiteral("osm")};
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = info.filePath().mid(dir.size());
        if (allowed.contains(name) || planted.contains(name))
            continue;
        if (!name.startsWith(QStringLiteral("osm/"))) {
            problems << QStringLiteral("outside the tile tree: ") + name;
            continue;
        }
        if (info.isDir())
            continue;
        ++g_tilesChecked;
        if (!name.endsWith(QStringLiteral(".png")))
            problems << QStringLiteral("left in the tile tree: ") + name;
        else if (!isWholeTile(readFile(info.filePath()), sent))
            problems << QStringLiteral("tile not whole: ") + name;
    }
    return problems;
}

// Temporary names and run records left anywhere in the program folder, relative to it.
QStringList leftovers(const ProgramFolder& folder)
{
    QStringList found;
    QDirIterator it(folder.dir(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.fileName().startsWith(QStringLiteral(".orv-")) ||
            info.fileName().startsWith(QStringLiteral(".orvanto-writing-")))
            found << info.filePath().mid(folder.dir().size());
    }
    found.sort();
    return found;
}

// Sets the modification time of every tile in the tree.
void setTileTimes(const ProgramFolder& folder, qint64 seconds)
{
    QDirIterator it(folder.path(QStringLiteral("osm")), {QStringLiteral("*.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
        ::utimensat(AT_FDCWD, path.constData(), times, 0);
    }
}

// Where the tile server says every tile was last changed, and its time.
const QByteArray tileTimeText = "Sun, 01 Jan 2023 00:00:00 GMT";
constexpr qint64 tileTime = 1672531200;

int storedTiles(const ProgramFolder& folder)
{
    int count = 0;
    QDirIterator it(folder.path(QStringLiteral("osm")), {QStringLiteral("*.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// The program folder with a configuration of one tile server for "osm" and a request list.
struct ListRun {
    ProgramFolder folder;
    QByteArray ini;

    void prepare(const QString& serverUrl, const QByteArray& request, int seconds = 2)
    {
        ini = "[SETTINGS]\nSTime=" + QByteArray::number(seconds) + "\nProEnd=1\n[SERVERLIST]\n0|0|" +
              serverUrl.toLatin1() + "|osm|\n";
        writeFile(folder.path(QStringLiteral("orvanto.INI")), ini);
        writeFile(folder.path(QStringLiteral("gettiles")), request);
    }
    QString tile(int x, int y) const
    {
        return folder.path(QStringLiteral("osm/osm/8/%1/%2.png").arg(x).arg(y));
    }
    bool iniIntact() const { return readFile(folder.path(QStringLiteral("orvanto.INI"))) == ini; }
    bool listDone() const { return !QFileInfo::exists(folder.path(QStringLiteral("gettiles"))); }
    // Runs the program until it ends by itself; its exit status, or -1 when it had to be killed.
    int run(int timeoutMs = 60000) const
    {
        int exitCode = -1;
        return folder.run({QStringLiteral("-x1")}, timeoutMs, &exitCode) ? exitCode : -1;
    }
};

// A tree of tiles of columns of 20, all with the server's one Last-Modified, which a run is then
// started to replace (each made older first), slowly.
struct RefreshRun {
    HttpServer http;
    QSet<QByteArray> sent;
    HttpServer::Route route;
    ListRun list;
    QByteArray request;
    int tiles = 0;

    // Fetches the tiles into a fresh tree; false when that failed.
    bool fill(int count)
    {
        tiles = count;
        if (!http.listen())
            return false;
        route.generator = recording(sent);
        route.lastModified = tileTimeText;
        http.setRoute(QStringLiteral("/t/"), route);
        for (int i = 0; i < count; ++i)
            request += requestLine(i / 20, i % 20);
        list.prepare(http.url(QStringLiteral("/t/")), request);
        return list.run() == 0 && storedTiles(list.folder) == count;
    }
    // Starts the run over the tree, each answer latencyMs late; true once it keeps at least names
    // temporary names and its record.
    bool startReplacing(QProcess& process, int latencyMs, int names)
    {
        setTileTimes(list.folder, tileTime - 3600);
        route.latencyMs = latencyMs;
        http.setRoute(QStringLiteral("/t/"), route);
        writeFile(list.folder.path(QStringLiteral("gettiles")), request);
        list.folder.start(process, {QStringLiteral("-x1")});
        return FormFixture::waitFor([&] { return leftovers(list.folder).size() > names; }, 60000);
    }
    QByteArray allTiles() const
    {
        QByteArray bytes;
        for (int i = 0; i < tiles; ++i)
            bytes += readFile(list.tile(i / 20, i % 20));
        return bytes;
    }
};

// A route of recorded tiles whose answers start after latencyMs.
HttpServer::Route delayedRoute(QSet<QByteArray>& sent, int latencyMs)
{
    HttpServer::Route route;
    route.latencyMs = latencyMs;
    route.generator = recording(sent);
    return route;
}

// Three sat tiles of zoom 8, column 0, as an FTP server's files.
bool writeSatTiles(const QTemporaryDir& root)
{
    if (!QDir().mkpath(root.filePath(QStringLiteral("8/0"))))
        return false;
    for (int y = 0; y < 3; ++y)
        writeFile(root.filePath(QStringLiteral("8/0/%1.png").arg(y)), tileImage(QStringLiteral("sat")));
    return true;
}

// The exit status of a run in which some lines ended as no stored tile.
constexpr int notAllStored = 3;

// A tmpfs mounted for the length of a test; mounting needs privileges the test may not have.
class SmallFileSystem final {
public:
    SmallFileSystem(const QString& dir, const QByteArray& options) : m_dir(dir)
    {
        QDir().mkpath(dir);
        m_mounted =
            ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    bool makeReadOnly()
    {
        return ::mount("tmpfs", QFile::encodeName(m_dir).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                       nullptr) == 0;
    }

private:
    QString m_dir;
    bool m_mounted = false;
};

} // namespace

// Faults of servers, disks and files, met by the real executable in a folder of its own: the list
// ends, no tile is half written, nothing lands outside the tile tree and the configuration stays.
class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { qInfo("tiles checked: %d", g_tilesChecked); }

    void serverFaultEndsOnlyItsTile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QByteArray>("reason"); // in gettiles.failed
        QTest::newRow("reset mid-body")
            << QStringLiteral("reset") << 2 << QByteArray("Antwort unvollständig");
        QTest::newRow("fewer bytes than announced")
            << QStringLiteral("short") << 2 << QByteArray("Antwort unvollständig");
        QTest::newRow("a byte a second past the time-out")
            << QStringLiteral("trickle") << 2 << QByteArray("Zeitüberschreitung");
        QTest::newRow("redirect loop")
            << QStringLiteral("redirect") << 2 << QByteArray("zu viele Weiterleitungen");
        QTest::newRow("endless body over the size cap")
            << QStringLiteral("endless") << 60 << QByteArray("Antwort zu groß");
        QTest::newRow("200 with an HTML page") << QStringLiteral("html") << 2 << QByteArray("keine Kachel");
        QTest::newRow("no answer") << QStringLiteral("hang") << 2 << QByteArray("Zeitüberschreitung");
    }

    void serverFaultEndsOnlyItsTile()
    {
        QFETCH(QString, fault);
        QFETCH(int, seconds);
        QFETCH(QByteArray, reason);
        HttpServer http;
        QVERIFY(http.listen());
        QSet<QByteArray> sent;
        http.setGenerator(QStringLiteral("/t/"), recording(sent));
        const QList<QPoint> faulted{{0, 3}, {1, 7}};
        for (const QPoint& p : faulted) {
            const QString path = QStringLiteral("/t/8/%1/%2.png").arg(p.x()).arg(p.y());
            HttpServer::Route route;
            route.body = tileImage(path);
            route.contentType = "image/png";
            if (fault == u"reset") {
                route.behaviour = HttpServer::Behaviour::CloseMidBody;
            } else if (fault == u"short") {
                route.behaviour = HttpServer::Behaviour::LieLength;
                route.announcedLength = route.body.size() + 500;
            } else if (fault == u"trickle") {
                route.behaviour = HttpServer::Behaviour::Trickle;
                route.trickleBytesPerSecond = 1;
            } else if (fault == u"redirect") {
                route.status = 302;
                route.location = http.url(path).toLatin1();
            } else if (fault == u"endless") {
                route.behaviour = HttpServer::Behaviour::Endless;
            } else if (fault == u"html") {
                route.body = "<!DOCTYPE html><html><body><h1>Wartung</h1></body></html>";
                route.contentType = "text/html";
            } else if (fault == u"hang") {
                route.behaviour = HttpServer::Behaviour::Hang;
            }
            http.setRoute(path, route);
        }
        ListRun list;
        QByteArray request;
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 10; ++y)
                request += requestLine(x, y);
        list.prepare(http.url(QStringLiteral("/t/")), request, seconds);

        QCOMPARE(list.run(), notAllStored);
        QVERIFY(list.listDone());
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 10; ++y) {
                const QByteArray stored = readFile(list.tile(x, y));
                if (faulted.contains(QPoint(x, y)))
                    QVERIFY2(stored.isEmpty(), qPrintable(list.tile(x, y)));
                else
                    QCOMPARE(stored, tileImage(QStringLiteral("/t/8/%1/%2.png").arg(x).arg(y)));
            }
        // The faulted tiles, and only they, are named with their server for the caller.
        const QByteArrayList failedLines =
            readFile(list.folder.dir() + QStringLiteral("gettiles.failed")).split('\n');
        QCOMPARE(failedLines.size(), 3);
        const QByteArray server = ' ' + http.url(QStringLiteral("/t/")).toUtf8() + ' ';
        QCOMPARE(failedLines.at(0), "osm 8 0 3" + server + reason);
        QCOMPARE(failedLines.at(1), "osm 8 1 7" + server + reason);
        QCOMPARE(folderProblems(list.folder, sent), QStringList());
        QVERIFY(list.iniIntact());
    }

    void heldLoopLosesNoGoodTile_data()
    {
        QTest::addColumn<bool>("redirected");
        QTest::newRow("FTP server withholding its final reply") << false;
        QTest::newRow("HTTP redirect to that server") << true;
    }

    // libcurl waits for an FTP server's final reply inside the loop that runs the transfer. Beside a
    // server that never sends it, the list still ends in about the time its good tiles take, and
    // every good tile whose answer arrived within the time-out is stored.
    void heldLoopLosesNoGoodTile()
    {
        QFETCH(bool, redirected);
        QTemporaryDir ftpRoot;
        QVERIFY(writeSatTiles(ftpRoot));
        FtpServer ftp;
        START_FTP_SERVER(ftp, ftpRoot.path(), FtpServer::Behaviour::WithholdFinalReply);
        HttpServer http;
        QVERIFY(http.listen());
        QSet<QByteArray> sent;
        // Answers arrive while the loop is held.
        http.setRoute(QStringLiteral("/t/"), delayedRoute(sent, 600));
        http.setRedirect(QStringLiteral("/r/"), ftp.url(QStringLiteral("/8/0/0.png")).toLatin1());

        ListRun list;
        // One server for the good tiles, and no retries: a tile it timed out on would be given up.
        QByteArray ini = "[SETTINGS]\nSTime=1\nProEnd=1\nWiederholungen=0\n[SERVERLIST]\n";
        ini += "0|0|" + http.url(QStringLiteral("/t/")).toLatin1() + "|osm|\n";
        const QString withholding =
            redirected ? http.url(QStringLiteral("/r/")) : ftp.url(QStringLiteral("/"));
        ini += "0|0|" + withholding.toLatin1() + "|sat|\n";
        list.ini = ini;
        writeFile(list.folder.path(QStringLiteral("orvanto.INI")), ini);
        QByteArray request;
        for (int y = 0; y < 3; ++y)
            request += "sat 8 0 " + QByteArray::number(y) + '\n';
        for (int y = 0; y < 6; ++y)
            request += requestLine(1, y);
        writeFile(list.folder.path(QStringLiteral("gettiles")), request);

        QVERIFY(list.run(60000)); // a hang guard: a minute per withheld reply takes three
        QVERIFY(list.listDone());
        for (int y = 0; y < 6; ++y)
            QCOMPARE(readFile(list.tile(1, y)), tileImage(QStringLiteral("/t/8/1/%1.png").arg(y)));
        QCOMPARE(storedTiles(list.folder), 6);
        QCOMPARE(folderProblems(list.folder, sent), QStringList());
        QVERIFY(list.iniIntact());
    }

    // An FTP server that withholds its final reply holds only its own server entry: a web server
    // beside it is asked without a pause all the while.
    void withheldFtpReplyHoldsNoWebServer()
    {
        QTemporaryDir ftpRoot;
        QVERIFY(writeSatTiles(ftpRoot));
        FtpServer ftp;
        START_FTP_SERVER(ftp, ftpRoot.path(), FtpServer::Behaviour::WithholdFinalReply);
        HttpServer http;
        QVERIFY(http.listen());
        QSet<QByteArray> sent;
        http.setRoute(QStringLiteral("/t/"), delayedRoute(sent, 20));

        ListRun list;
        list.ini = "[SETTINGS]\nSTime=2\nProEnd=1\nWiederholungen=0\n[SERVERLIST]\n0|0|" +
                   http.url(QStringLiteral("/t/")).toLatin1() + "|osm|\n0|0|" +
                   ftp.url(QStringLiteral("/")).toLatin1() + "|sat|\n";
        writeFile(list.folder.path(QStringLiteral("orvanto.INI")), list.ini);
        QByteArray request;
        for (int y = 0; y < 3; ++y)
            request += "sat 8 0 " + QByteArray::number(y) + '\n';
        for (int i = 0; i < 300; ++i) // about six seconds of web tiles, while the FTP replies wait
            request += requestLine(1 + i / 100, i % 100);
        writeFile(list.folder.path(QStringLiteral("gettiles")), request);

        QVERIFY(list.run(60000) >= 0);
        QVERIFY(list.listDone());
        for (int i = 0; i < 300; ++i)
            QVERIFY(QFileInfo::exists(list.tile(1 + i / 100, i % 100)));
        // Each withheld reply waits two seconds; the web server never waited as long for a request.
        const HttpServer::TransferStats stats = http.transferStats();
        QCOMPARE(stats.requests, qint64(300));
        QVERIFY2(stats.longestIdleMs < 1000, qPrintable(QStringLiteral("%1 ms").arg(stats.longestIdleMs)));
    }

    // Far more server entries than open files: transfers wait for free descriptors, the program
    // neither aborts nor gives a tile up.
    void fewDescriptorsLoseNoTile()
    {
        HttpServer http;
        QVERIFY(http.listen());
        QSet<QByteArray> sent;
        http.setRoute(QStringLiteral("/t/"), delayedRoute(sent, 200));
        ListRun list;
        QByteArray ini = "[SETTINGS]\nSTime=30\nProEnd=1\n[SERVERLIST]\n";
        for (int k = 0; k < 400; ++k)
            ini += "0|0|" + http.url(QStringLiteral("/t/%1/").arg(k)).toLatin1() + "|osm|\n";
        list.ini = ini;
        writeFile(list.folder.path(QStringLiteral("orvanto.INI")), ini);
        QByteArray request;
        for (int i = 0; i < 800; ++i)
            request += requestLine(i / 40, i % 40);
        writeFile(list.folder.path(QStringLiteral("gettiles")), request);

        list.folder.limitOpenFiles(256);
        int exitCode = -1;
        QVERIFY(list.folder.run({QStringLiteral("-x1")}, 120000, &exitCode));
        QCOMPARE(exitCode, 0);
        QVERIFY(list.listDone());
        QCOMPARE(storedTiles(list.folder), 800);
        QCOMPARE(folderProblems(list.folder, sent), QStringList());
        QVERIFY(list.iniIntact());
    }

    void fullDiskLosesNoTile_data()
    {
        QTest::addColumn<bool>("smallFileSystem");
        QTest::newRow("small file system") << true;
        QTest::newRow("file-size limit") << false;
    }

    // Tiles that do not fit are refused whole; the ones that fit are stored exactly.
    void fullDiskLosesNoTile()
    {
        QFETCH(bool, smallFileSystem);
        HttpServer http;
        QVERIFY(http.listen());
        QSet<QByteArray> sent;
        http.setGenerator(QStringLiteral("/t/"), recording(sent, [](const QString& path) {
                              return path.section(u'/', -1).section(u'.', 0, 0).toInt() % 2 ? tileImage(path)
                                                                                            : largeTile(path);
                          }));
        ListRun list;
        QByteArray request;
        for (int y = 0; y < 30; ++y)
            request += requestLine(0, y);
        list.prepare(http.url(QStringLiteral("/t/")), request);
        std::optional<SmallFileSystem> disk;
        if (smallFileSystem) {
            disk.emplace(list.folder.path(QStringLiteral("osm")), QByteArrayLiteral("size=64k"));
            if (!disk->mounted())
                QSKIP("mounting a tmpfs is not permitted here");
            QVERIFY(largeTile(QStringLiteral("x")).size() * 15 > 64 * 1024);
            QCOMPARE(list.run(), notAllStored);
        } else {
            QVERIFY(largeTile(QStringLiteral("x")).size() > 8192);
            QProcess process;
            {
                const FileSizeLimit limit(8192);
                list.folder.start(process, {QStringLiteral("-x1")});
            }
            QVERIFY(FormFixture::waitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), notAllStored);
        }
        QVERIFY(list.listDone());
        const int stored = storedTiles(list.folder);
        QVERIFY2(stored > 0 && stored < 30, qPrintable(QString::number(stored)));
        QCOMPARE(folderProblems(list.folder, sent), QStringList());
        QVERIFY(list.iniIntact());
    }

    void unwritableTileFolder_data()
    {
        QTest::addColumn<bool>("readOnlyMount");
        QTest::newRow("read-only file system") << true;
        QTest::newRow("file in place of the folder") << false;
    }

    void unwritableTileFolder()
    {
        QFETCH(bool, readOnlyMount);
        HttpServer http;
        QVERIFY(http.listen());
        QSet<QByteArray> sent;
        http.setGenerator(QStringLiteral("/t/"), recording(sent));
        ListRun list;
        list.prepare(http.url(QStringLiteral("/t/")),
                     requestLine(0, 1) + requestLine(0, 2) + requestLine(1, 1));
        std::optional<SmallFileSystem> disk;
        if (readOnlyMount) {
            disk.emplace(list.folder.path(QStringLiteral("osm")), QByteArrayLiteral("size=64k"));
            if (!disk->mounted())
                QSKIP("mounting a tmpfs is not permitted here");
            QVERIFY(QDir().mkpath(list.folder.path(QStringLiteral("osm/osm/8/0"))));
            QVERIFY(QDir().mkpath(list.folder.path(QStringLiteral("osm/osm/8/1"))));
            QVERIFY(disk->makeReadOnly());
        } else {
            QVERIFY(QDir().mkpath(list.folder.path(QStringLiteral("osm/osm/8"))));
            writeFile(list.folder.path(QStringLiteral("osm/osm/8/0")), "not a folder");
        }
        const bool ended = list.run(15000);
        QCOMPARE(folderProblems(list.folder, sent, {QStringLiteral("osm/osm/8/0")}), QStringList());
        QVERIFY(list.iniIntact());
        QVERIFY(ended); // the notices of an unattended run go to the log

        QVERIFY(list.listDone());
        QCOMPARE(storedTiles(list.folder), readOnlyMount ? 0 : 1);
    }

    // A configuration file without write permission: every write is refused with its error report,
    // the file stays as it was and the program does not crash. With -x nobody answers boxes, so the
    // reports go to the log and the run ends by itself.
    void readOnlyConfiguration()
    {
        FormFixture fixture;
        const QByteArray ini = "[SETTINGS]\nSTime=2\n[SERVERLIST]\n0|0|http://127.0.0.1:9/|osm|\n";
        fixture.writeIni(ini);
        QVERIFY(
            QFile::setPermissions(fixture.iniPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QString refused =
            QStringLiteral(
                "Es ist beim schreiben in einer INI-Datei ein FEHLER aufgetreten!\r\nFehlercode: %1")
                .arg(int(RuntimeError::PermissionDenied));
        fixture.responder.answer(QMessageBox::Ok);
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Combo1->setCurrentIndex(5);
        form.Combo1_Click(); // stores STime
        QCOMPARE(fixture.responder.texts(), QStringList{refused});
        QCOMPARE(fixture.iniContent(), ini);

        FormFixture unattended;
        unattended.writeIni(ini);
        QVERIFY(QFile::setPermissions(unattended.iniPath(), QFile::ReadOwner));
        QVERIFY(unattended.load(QStringLiteral("-x1")));
        QVERIFY(unattended.responder.boxes().isEmpty());
        QVERIFY(unattended.form().EndWhenDone); // -x holds although storing it failed
        QCOMPARE(unattended.form().logText().count(
                     QString(refused).replace(QStringLiteral("\r\n"), QStringLiteral(" "))),
                 1);
        QCOMPARE(unattended.iniContent(), ini);

        // The real program ends by itself and leaves the file alone.
        ProgramFolder folder;
        writeFile(folder.path(QStringLiteral("orvanto.INI")), ini);
        QVERIFY(QFile::setPermissions(folder.path(QStringLiteral("orvanto.INI")), QFile::ReadOwner));
        int exitCode = -1;
        QVERIFY(folder.run({QStringLiteral("-x1")}, 15000, &exitCode));
        QCOMPARE(exitCode, 0);
        QCOMPARE(readFile(folder.path(QStringLiteral("orvanto.INI"))), ini);
    }

    // Killed in the middle of a long list, then started again: what was stored is whole, the list is
    // still there and is fetched to its end.
    void killedMidListResumes()
    {
        HttpServer http;
        QVERIFY(http.listen());
        QSet<QByteArray> sent;
        HttpServer::Route route;
        route.latencyMs = 20;
        route.generator = recording(sent);
        http.setRoute(QStringLiteral("/t/"), route);
        ListRun list;
        QByteArray request;
        for (int i = 0; i < 500; ++i)
            request += requestLine(i / 25, i % 25);
        list.prepare(http.url(QStringLiteral("/t/")), request);

        QProcess process;
        list.folder.start(process, {QStringLiteral("-x1")});
        QVERIFY(FormFixture::waitFor([&] { return storedTiles(list.folder) >= 100; }, 60000));
        process.kill();
        QVERIFY(process.waitForFinished());
        const int before = storedTiles(list.folder);
        QVERIFY2(before < 500, "the list ended before the kill");
        QCOMPARE(folderProblems(list.folder, sent), QStringList());
        QVERIFY(list.iniIntact());
        QVERIFY(!list.listDone());

        QCOMPARE(list.run(120000), 0);
        QVERIFY(list.listDone());
        for (int i = 0; i < 500; ++i)
            QCOMPARE(readFile(list.tile(i / 25, i % 25)),
                     tileImage(QStringLiteral("/t/8/%1/%2.png").arg(i / 25).arg(i % 25)));
        QCOMPARE(folderProblems(list.folder, sent), QStringList());
        QVERIFY(list.iniIntact());
    }

    // Killed again and again while it writes tiles, new ones and ones it replaces: after every kill
    // each tile there is whole and nothing else is left in the tree.
    void killedAgainAndAgainLeavesOnlyWholeTiles()
    {
        HttpServer http;
        QVERIFY(http.listen());
        QSet<QByteArray> sent;
        http.setGenerator(QStringLiteral("/t/"), recording(sent, largeTile));
        ListRun list;
        QByteArray request;
        for (int i = 0; i < 800; ++i)
            request += requestLine(i / 40, i % 40);
        list.prepare(http.url(QStringLiteral("/t/")), request);
        QRandomGenerator random(2026);
        for (int round = 0; round < 15; ++round) {
            const int asked = http.requestCount();
            const int untilKill = int(random.bounded(5, 400));
            QProcess process;
            list.folder.start(process, {QStringLiteral("-x1")});
            QVERIFY(FormFixture::waitFor([&] { return http.requestCount() >= asked + untilKill; }, 60000));
            process.kill();
            QVERIFY(process.waitForFinished());
            QStringList problems = folderProblems(list.folder, sent);
            // Killed while it keeps older tiles under temporary names, it leaves them and its record;
            // a later run removes them (checked below).
            problems.removeIf([](const QString& problem) {
                return problem.contains(QStringLiteral("/.orv-r")) ||
                       problem.contains(QStringLiteral("osm/.orvanto-writing-"));
            });
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
            QVERIFY(!list.listDone());
        }
        QCOMPARE(list.run(120000), 0);
        for (int i = 0; i < 800; ++i)
            QCOMPARE(readFile(list.tile(i / 40, i % 40)),
                     largeTile(QStringLiteral("/t/8/%1/%2.png").arg(i / 40).arg(i % 40)));
        const QStringList problems = folderProblems(list.folder, sent);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // Killed while it replaces tiles, a run leaves the older tiles under temporary names and its
    // record; one later run removes them all, also when it writes nothing into those folders:
    // every answer 304, or only other tiles.
    void killedRefreshLeavesNothingAfterOneRun_data()
    {
        QTest::addColumn<bool>("unchanged"); // true: the same list, all 304; false: other tiles
        QTest::newRow("all answers 304") << true;
        QTest::newRow("a list of other tiles") << false;
    }

    void killedRefreshLeavesNothingAfterOneRun()
    {
        QFETCH(bool, unchanged);
        RefreshRun refresh;
        QVERIFY(refresh.fill(400));
        const ListRun& list = refresh.list;
        QProcess process;
        QVERIFY(refresh.startReplacing(process, 5, 20));
        process.kill();
        QVERIFY(process.waitForFinished());
        QVERIFY2(!list.listDone(), "the list ended before the kill");
        const QStringList left = leftovers(list.folder);
        QVERIFY(!left.isEmpty());

        // A request the killed run sent may still wait in a socket: counted once its connection is
        // seen closed.
        QTRY_COMPARE_WITH_TIMEOUT(refresh.http.openConnectionCount(), 0, 10000);
        const int asked = refresh.http.requestCount();
        if (unchanged) {
            setTileTimes(list.folder, tileTime); // every answer is 304
        } else {
            QByteArray others;
            for (int i = 0; i < 40; ++i)
                others += requestLine(100 + i / 20, i % 20);
            writeFile(list.folder.path(QStringLiteral("gettiles")), others);
        }
        const QByteArray before = refresh.allTiles();
        QCOMPARE(list.run(), 0);
        QVERIFY(list.listDone());
        QCOMPARE(refresh.http.requestCount(), asked + (unchanged ? 400 : 40));
        QCOMPARE(leftovers(list.folder), QStringList());
        QVERIFY(refresh.allTiles() == before); // no tile of the killed run's folders was touched
        QCOMPARE(folderProblems(list.folder, refresh.sent), QStringList());
    }

    // Two runs share one tile tree: the one that ends first leaves the other's temporary names and
    // record, which go when their own run ends.
    void liveRunKeepsItsTemporaryNames()
    {
        RefreshRun refresh;
        QVERIFY(refresh.fill(200));
        const ListRun& first = refresh.list;
        // The first run replaces its tiles slowly; the second, on the same tree, fetches other ones.
        QProcess process;
        QVERIFY(refresh.startReplacing(process, 30, 3));
        ListRun second;
        QByteArray others;
        for (int i = 0; i < 40; ++i)
            others += requestLine(50 + i / 20, i % 20);
        second.prepare(refresh.http.url(QStringLiteral("/t/")), others);
        const QStringList kept = leftovers(first.folder);
        QCOMPARE(second.folder.run({QStringLiteral("-x1"),
                                    QStringLiteral("-r\"%1\"").arg(first.folder.path(QStringLiteral("osm")))},
                                   60000),
                 true);
        QVERIFY2(process.state() == QProcess::Running, "the first run ended before the second");
        const QStringList now = leftovers(first.folder);
        for (const QString& name : kept)
            QVERIFY2(now.contains(name), qPrintable(name));
        QVERIFY(QFileInfo::exists(first.folder.path(QStringLiteral("osm/osm/8/50/0.png"))));

        QVERIFY(FormFixture::waitFor([&] { return process.state() == QProcess::NotRunning; }, 120000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(leftovers(first.folder), QStringList());
        QCOMPARE(folderProblems(first.folder, refresh.sent), QStringList());
    }

    // A temporary name of an older version carries the pid of its run, which a process that is not
    // this program may hold now: the next run that writes into its folder removes it all the same.
    void leftoverOfAReusedPidIsRemoved()
    {
        HttpServer http;
        QVERIFY(http.listen());
        QSet<QByteArray> sent;
        http.setGenerator(QStringLiteral("/t/"), recording(sent));
        ListRun list;
        list.prepare(http.url(QStringLiteral("/t/")), requestLine(0, 0) + requestLine(0, 1));
        QProcess holder; // holds a pid for the length of the test
        holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(holder.waitForStarted());
        QVERIFY(QDir().mkpath(list.folder.path(QStringLiteral("osm/osm/8/0"))));
        const QString planted = QStringLiteral("osm/osm/8/0/.orv-%1-a1B2c3").arg(holder.processId());
        writeFile(list.folder.path(planted), readFile(QStringLiteral(ORVANTO_EXECUTABLE)).left(100));
        QCOMPARE(list.run(), 0);
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(storedTiles(list.folder), 2);
        QCOMPARE(leftovers(list.folder), QStringList());
    }

    // Lines that would leave the tile tree are refused; the good lines around them are fetched.
    void requestLinesStayInTheTileTree()
    {
        HttpServer http;
        QVERIFY(http.listen());
        QSet<QByteArray> sent;
        http.setGenerator(QStringLiteral("/"), recording(sent));
        ListRun list;
        const QByteArray request =
            requestLine(0, 0) + "osm 8 .. x\n" + "../.. 8 0 1\n" + "osm ../../.. 0 2\n" + requestLine(0, 3) +
            "osm 8 0 ../../../../evil\n" + "osm 8 /tmp 4\n" + "/tmp 8 0 5\n" + "osm 8 0 \\..\\evil\n" +
            "osm 8 0 6/../../x\n" + QByteArray("osm 8 0 7\0/../x\n", 16) + QByteArray("osm\0/ 8 0 8\n", 12) +
            "osm 8 0 9?../x\n" + ". 8 0 10\n" + requestLine(0, 11) + "osm 8 0 %2e%2e\n";
        list.prepare(http.url(QStringLiteral("/")), request);

        QCOMPARE(list.run(), notAllStored);
        QVERIFY(list.listDone());
        for (int y : {0, 3, 11})
            QCOMPARE(readFile(list.tile(0, y)), tileImage(QStringLiteral("/8/0/%1.png").arg(y)));
        QCOMPARE(storedTiles(list.folder), 3);
        QCOMPARE(http.requestCount(), 3);
        QCOMPARE(folderProblems(list.folder, sent), QStringList());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/8")));
        QVERIFY(list.iniIntact());
    }
};

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
