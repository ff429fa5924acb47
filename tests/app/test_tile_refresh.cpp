// A tile already in the tree is asked for only if the server holds a newer one, and not at all while
// its server's lifetime for it lasts; a stored tile takes the server's Last-Modified as its
// modification time. Against the loopback server and a real nginx.
#include "core/storage/TileFreshness.h"
#include "support/FormFixture.h"
#include "support/ListRun.h"
#include "support/NginxServer.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

// A snapshot for telling whether a run touched a file. The inode changes when another file is
// renamed into its place, the times when the same file is written. The field order matters, as
// fileState fills them by position.
struct FileState {
    bool exists = false;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{}; // any write, rename or time change moves it
};

// Uses lstat, so a symbolic link is described itself and not its target. Any failure, not just a
// missing file, gives the default state with exists false.
FileState fileState(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, info.st_ino, info.st_mtim, info.st_ctim};
}

// Sets the modification time to a whole second, as an HTTP date has no fractions. Returns false if
// the system call fails.
bool setModified(const QString& path, qint64 seconds)
{
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Nanoseconds are compared too, so a rewrite within the same second is noticed.
bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

constexpr qint64 storedTime = 1600000000; // the tile in the tree: Sun, 13 Sep 2020 12:26:40 GMT

// Every tile below the route, fresh for a day.
HttpServer::Route freshTiles()
{
    HttpServer::Route fresh;
    fresh.headers = {{"Cache-Control", "max-age=86400"}};
    fresh.generator = [](const QString& path) { return tileImage(path); };
    return fresh;
}

// The request file again, once the list before it has ended.
bool runNextList(FormFixture& fixture, const QByteArray& request, int jobs)
{
    FormAccess& form = fixture.form();
    if (!fixture.writeNextRequest(request))
        return false;
    form.PollRequestFile();
    return FormFixture::waitFor([&] {
        return form.listFigures().done() == jobs && !form.Timer_LoadManager->isActive() &&
               form.Download1.count() == 1 && !QFileInfo::exists(fixture.requestPath());
    });
}

} // namespace

class TestTileRefresh : public QObject {
    Q_OBJECT

private slots:
    void answerToEachStateOfTheTile_data()
    {
        QTest::addColumn<bool>("present");      // the tile is in the tree, modified at storedTime
        QTest::addColumn<qint64>("serverTime"); // the server's Last-Modified; 0: it sends none
        QTest::addColumn<QByteArray>("format"); // of the server's tile
        QTest::newRow("present, unchanged: 304") << true << storedTime << QByteArray("PNG");
        // 86400 seconds make the server's tile one day newer, so it has to be sent in full.
        QTest::newRow("present, newer on the server") << true << storedTime + 86400 << QByteArray("PNG");
        QTest::newRow("present, server without Last-Modified") << true << qint64(0) << QByteArray("PNG");
        QTest::newRow("absent") << false << storedTime << QByteArray("PNG");
        // The extra 60 seconds go with a converted tile: its file is written by the converter, yet
        // must still take the server's time.
        QTest::newRow("absent, converted from JPEG") << false << storedTime + 60 << QByteArray("JPEG");
    }

    void answerToEachStateOfTheTile()
    {
        QFETCH(bool, present);
        QFETCH(qint64, serverTime);
        QFETCH(QByteArray, format);
        const QString path = QStringLiteral("/t/3/1/2.png");
        HttpServer http;
        QVERIFY(http.listen());
        HttpServer::Route route;
        route.body = tileImage(path, format.constData());
        if (serverTime > 0)
            route.lastModified = httpDate(serverTime);
        http.setRoute(path, route);
        FormFixture fixture;
        const QString tile = fixture.dir() + QStringLiteral("osm/osm/3/1/2.png");
        const QByteArray older = tileImage(QStringLiteral("/older/3/1/2.png"));
        if (present) {
            QVERIFY(QDir().mkpath(fixture.dir() + QStringLiteral("osm/osm/3/1")));
            writeFile(tile, older);
            QVERIFY(setModified(tile, storedTime));
        }
        const FileState before = fileState(tile);

        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/t/")), QStringLiteral("osm"))},
                        "osm 3 1 2\n"));
        FormAccess& form = fixture.form();
        QCOMPARE(http.requestCount(), 1);
        QCOMPARE(http.lastRequestHeader(path, "If-Modified-Since"),
                 present ? httpDate(storedTime) : QByteArray());
        const FileState after = fileState(tile);
        QVERIFY(after.exists);
        const QString unchangedEntry = QStringLiteral("1- unverändert - ") + tile;
        if (present && serverTime == storedTime) {
            QCOMPARE(readFile(tile), older);
            QCOMPARE(after.inode, before.inode);
            QVERIFY(sameTime(after.modified, before.modified));
            QVERIFY(sameTime(after.changed, before.changed));
            QVERIFY(form.logText().contains(unchangedEntry));
        } else {
            const QByteArray stored = readFile(tile);
            if (format == "PNG")
                QCOMPARE(stored, route.body);
            else
                QCOMPARE(QImage::fromData(stored, "PNG").size(), QSize(16, 16));
            QVERIFY(!form.logText().contains(unchangedEntry));
            if (serverTime > 0) {
                QCOMPARE(qint64(after.modified.tv_sec), serverTime);
                QCOMPARE(after.modified.tv_nsec, 0L);
            } else {
                QVERIFY(after.modified.tv_sec > storedTime); // the time of its writing
            }
        }
        QCOMPARE(form.listFigures().stored, 1);
        QCOMPARE(form.serverFigures().stats(form.run().slotTable.at(1).id).stored, 1);
        QCOMPARE(form.exitStatus(), ExitStatus::Done);
    }

    // The tile goes while its conditional request waits for the server's 304: nothing is left to keep,
    // so it is asked for again without a condition and stored.
    void tileGoneDuringItsConditionalRequestIsFetchedAgain_data()
    {
        QTest::addColumn<bool>("linkInstead"); // a symbolic link takes the tile's place
        QTest::newRow("deleted") << false;
        QTest::newRow("replaced by a link") << true;
    }

    void tileGoneDuringItsConditionalRequestIsFetchedAgain()
    {
        QFETCH(bool, linkInstead);
        const QString path = QStringLiteral("/t/3/1/2.png");
        FormFixture fixture;
        const QString tile = fixture.dir() + QStringLiteral("osm/osm/3/1/2.png");
        QVERIFY(QDir().mkpath(fixture.dir() + QStringLiteral("osm/osm/3/1")));
        writeFile(tile, tileImage(QStringLiteral("/older/3/1/2.png")));
        QVERIFY(setModified(tile, storedTime));
        writeFile(fixture.dir() + QStringLiteral("elsewhere.png"), "not a tile");
        HttpServer http;
        QVERIFY(http.listen());
        HttpServer::Route route;
        route.body = tileImage(path);
        route.lastModified = httpDate(storedTime);
        route.respond = [&](const QString&, const HttpServer::Headers& request, HttpServer::Route&) {
            if (request.value("if-modified-since").isEmpty())
                return;
            QFile::remove(tile);
            if (linkInstead)
                QFile::link(fixture.dir() + QStringLiteral("elsewhere.png"), tile);
        };
        http.setRoute(path, route);

        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/t/")), QStringLiteral("osm"))},
                        "osm 3 1 2\n"));
        QCOMPARE(http.requestCount(), 2);
        QCOMPARE(http.lastRequestHeader(path, "If-Modified-Since"), QByteArray());
        QVERIFY(!QFileInfo(tile).isSymLink());
        QCOMPARE(readFile(tile), route.body);
        QCOMPARE(readFile(fixture.dir() + QStringLiteral("elsewhere.png")), QByteArray("not a tile"));
        QVERIFY(!fixture.form().logText().contains(QStringLiteral("unverändert")));
        QCOMPARE(fixture.form().listFigures().stored, 1);
        QCOMPARE(fixture.form().exitStatus(), ExitStatus::Done);
    }

    // A Last-Modified in the future would become the tile's time and its next If-Modified-Since, so
    // the tile might never be fetched again: the time of the answer stands in.
    void lastModifiedInTheFutureIsStoredAsTheAnswersTime()
    {
        const QString path = QStringLiteral("/t/3/1/2.png");
        HttpServer http;
        QVERIFY(http.listen());
        HttpServer::Route route;
        route.body = tileImage(path);
        route.lastModified = httpDate(3930000000); // in 2094
        http.setRoute(path, route);
        FormFixture fixture;
        const QString tile = fixture.dir() + QStringLiteral("osm/osm/3/1/2.png");
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/t/")), QStringLiteral("osm"))},
                        "osm 3 1 2\n"));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const FileState stored = fileState(tile);
        QVERIFY(stored.exists);
        QVERIFY2(stored.modified.tv_sec >= before && stored.modified.tv_sec <= after,
                 qPrintable(QString::number(stored.modified.tv_sec)));
        QCOMPARE(fixture.form().listFigures().stored, 1);
    }

    void keptLifetimeDecidesTheNextRun_data()
    {
        QTest::addColumn<QByteArray>("cacheControl"); // of the server's answers; empty: none
        QTest::addColumn<QByteArray>("etag");         // empty: none
        QTest::addColumn<bool>("expire"); // before the second run the kept lifetime ends, as if a day went by
        QTest::addColumn<bool>("askedAgain");
        QTest::newRow("max-age=86400") << QByteArray("max-age=86400") << QByteArray() << false << false;
        QTest::newRow("max-age and ETag")
            << QByteArray("public, max-age=86400") << QByteArray("\"t-1\"") << false << false;
        QTest::newRow("ETag") << QByteArray() << QByteArray("\"t-1\"") << false << true;
        QTest::newRow("no-cache with ETag")
            << QByteArray("no-cache") << QByteArray("W/\"t-2\"") << false << true;
        QTest::newRow("max-age=0") << QByteArray("max-age=0") << QByteArray() << false << true;
        QTest::newRow("max-age=86400, run out")
            << QByteArray("max-age=86400") << QByteArray("\"t-3\"") << true << true;
        QTest::newRow("garbage") << QByteArray("max-age=tomorrow,, =;\" max-age") << QByteArray() << false
                                 << true;
    }

    // The first run stores the tile with what its answer said; the second asks for it only when that
    // allows, with If-None-Match for a kept ETag, and gets 304.
    void keptLifetimeDecidesTheNextRun()
    {
        QFETCH(QByteArray, cacheControl);
        QFETCH(QByteArray, etag);
        QFETCH(bool, expire);
        QFETCH(bool, askedAgain);
        const QString path = QStringLiteral("/t/3/1/2.png");
        HttpServer http;
        QVERIFY(http.listen());
        HttpServer::Route route;
        route.body = tileImage(path);
        route.lastModified = httpDate(storedTime);
        if (!cacheControl.isEmpty())
            route.headers.append({QByteArray("Cache-Control"), cacheControl});
        if (!etag.isEmpty())
            route.headers.append({QByteArray("ETag"), etag});
        route.respond = [etag](const QString&, const HttpServer::Headers& request,
                               HttpServer::Route& answer) {
            if (!etag.isEmpty() && request.value("if-none-match") == etag) {
                answer.status = 304;
                answer.body.clear();
            }
        };
        http.setRoute(path, route);
        FormFixture fixture;
        const QString tile = fixture.dir() + QStringLiteral("osm/osm/3/1/2.png");
        const QByteArray request = "osm 3 1 2\n";
        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/t/")), QStringLiteral("osm"))},
                        request));
        FormAccess& form = fixture.form();
        QCOMPARE(http.requestCount(), 1);
        QCOMPARE(readFile(tile), route.body);
        if (expire)
            QVERIFY(::lsetxattr(QFile::encodeName(tile).constData(), "user.orvanto.fresh-until", "1", 1, 0) ==
                    0);
        const FileState before = fileState(tile);

        QVERIFY(runNextList(fixture, request, 1));
        QCOMPARE(http.requestCount(), askedAgain ? 2 : 1);
        if (askedAgain) {
            QCOMPARE(http.lastRequestHeader(path, "If-None-Match"), etag);
            QCOMPARE(http.lastRequestHeader(path, "If-Modified-Since"),
                     etag.isEmpty() ? httpDate(storedTime) : QByteArray());
        }
        const QStringList log = form.logText().split(QStringLiteral("\r\n"));
        QVERIFY(log.contains(QStringLiteral("1-") + tile)); // the first run's
        QCOMPARE(log.contains(QStringLiteral("1- unverändert - ") + tile), askedAgain);
        QCOMPARE(log.contains(QStringLiteral("- unverändert - ") + tile), !askedAgain);
        const FileState after = fileState(tile);
        QCOMPARE(readFile(tile), route.body);
        QCOMPARE(after.inode, before.inode);
        QVERIFY(sameTime(after.modified, before.modified));
        QCOMPARE(form.listFigures().stored, 1);
        QCOMPARE(form.exitStatus(), ExitStatus::Done);
    }

    // Fresh tiles among stale and missing ones: only those are left out, and every slot goes on to
    // the next tile. The list ends with every tile counted stored.
    void freshTilesAmongOthers()
    {
        HttpServer http;
        QVERIFY(http.listen());
        HttpServer::Route fresh = freshTiles();
        http.setRoute(QStringLiteral("/t/"), fresh);
        HttpServer::Route stale = fresh;
        stale.headers = {{"Cache-Control", "no-cache"}};
        http.setRoute(QStringLiteral("/t/4/"), stale);
        QByteArray request;
        for (int x = 0; x < 6; ++x)
            for (int y = 0; y < 6; ++y)
                for (const char* zoom : {"3", "4"})
                    request += QByteArray("osm ") + zoom + ' ' + QByteArray::number(x) + ' ' +
                               QByteArray::number(y) + '\n';
        FormFixture fixture;
        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/t/")), QStringLiteral("osm"))},
                        request));
        QCOMPARE(http.requestCount(), 72);
        request += "osm 5 0 0\n";
        QVERIFY(runNextList(fixture, request, 73));
        QCOMPARE(http.requestCount(), 72 + 36 + 1);
        QCOMPARE(http.routeHits(QStringLiteral("/t/")), 36 + 1);
        FormAccess& form = fixture.form();
        QCOMPARE(form.listFigures().stored, 73);
        QCOMPARE(form.exitStatus(), ExitStatus::Done);
        const QStringList log = form.logText().split(QStringLiteral("\r\n"));
        QVERIFY(log.contains(QStringLiteral("- unverändert - ") + fixture.dir() +
                             QStringLiteral("osm/osm/3/5/5.png")));
    }

    // A list whose tiles are all fresh ends with the poll that read it and the events it queued,
    // not at a later refresh of the progress.
    void listOfFreshTilesEndsAtOnce()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setRoute(QStringLiteral("/t/"), freshTiles());
        const QByteArray request = "osm 3 1 2\nosm 3 1 3\nosm 3 2 2\n";
        FormFixture fixture;
        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/t/")), QStringLiteral("osm"))},
                        request));
        FormAccess& form = fixture.form();
        QVERIFY(fixture.writeNextRequest(request));
        form.PollRequestFile();
        for (int k = 0; k < 10; ++k)
            QCoreApplication::sendPostedEvents();
        QVERIFY(form.run().ledger.listEnded());
        QCOMPARE(form.listFigures().stored, 3);
        QCOMPARE(http.requestCount(), 3);
    }

    // One slot fetches a tile that is in the tree and then one that is not: the second request goes
    // out without the first one's condition.
    void conditionStaysWithItsTile()
    {
        HttpServer http;
        QVERIFY(http.listen());
        HttpServer::Route route;
        route.lastModified = httpDate(storedTime);
        for (const QString& path : {QStringLiteral("/t/3/1/2.png"), QStringLiteral("/t/3/1/3.png")}) {
            route.body = tileImage(path);
            http.setRoute(path, route);
        }
        FormFixture fixture;
        const QString present = fixture.dir() + QStringLiteral("osm/osm/3/1/2.png");
        QVERIFY(QDir().mkpath(fixture.dir() + QStringLiteral("osm/osm/3/1")));
        writeFile(present, tileImage(QStringLiteral("/older/3/1/2.png")));
        QVERIFY(setModified(present, storedTime));

        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/t/")), QStringLiteral("osm"))},
                        "osm 3 1 2\nosm 3 1 3\n"));
        QCOMPARE(http.requestCount(), 2);
        QCOMPARE(http.lastRequestHeader(QStringLiteral("/t/3/1/2.png"), "If-Modified-Since"),
                 httpDate(storedTime));
        QCOMPARE(http.lastRequestHeader(QStringLiteral("/t/3/1/3.png"), "If-Modified-Since"), QByteArray());
        QCOMPARE(readFile(fixture.dir() + QStringLiteral("osm/osm/3/1/3.png")), route.body);
        QCOMPARE(fixture.form().listFigures().stored, 2);
    }

    // nginx serves a static tree and answers 304 itself, only to a time that matches its file's to the
    // second. The first run stores every tile with the served file's time; the second gets 304 for
    // every tile and leaves the files as they are.
    void nginxAnswersTheSecondRunWith304()
    {
        QTemporaryDir served;
        QByteArray request;
        QMap<QString, qint64> servedTimes; // tile path below the map type -> its file's time
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
                const QString name = QStringLiteral("2/%1/%2.png").arg(x).arg(y);
                QVERIFY(QDir().mkpath(served.filePath(QStringLiteral("2/%1").arg(x))));
                writeFile(served.filePath(name), tileImage(name));
                servedTimes.insert(name, storedTime + 61 * (4 * x + y));
                QVERIFY(setModified(served.filePath(name), servedTimes.value(name)));
                request += "osm 2 " + QByteArray::number(x) + ' ' + QByteArray::number(y) + '\n';
            }
        NginxServer nginx;
        START_NGINX(nginx, served.path());
        FormFixture fixture;
        QVERIFY(runList(fixture, {serverLine(0, nginx.url(QStringLiteral("/")), QStringLiteral("osm"))},
                        request));
        FormAccess& form = fixture.form();
        const QString root = form.TargetDir + QStringLiteral("osm/");
        QMap<QString, FileState> firstRun;
        for (auto it = servedTimes.cbegin(); it != servedTimes.cend(); ++it) {
            QCOMPARE(readFile(root + it.key()), tileImage(it.key()));
            const FileState state = fileState(root + it.key());
            QCOMPARE(qint64(state.modified.tv_sec), it.value());
            firstRun.insert(it.key(), state);
        }
        QCOMPARE(nginx.accessLog().size(), 16);

        QVERIFY(fixture.writeNextRequest(request));
        form.PollRequestFile();
        QVERIFY(FormFixture::waitFor([&] {
            return form.listFigures().done() == 16 && !form.Timer_LoadManager->isActive() &&
                   form.Download1.count() == 1 && !QFileInfo::exists(fixture.requestPath());
        }));
        const QByteArrayList log = nginx.accessLog();
        QCOMPARE(log.size(), 32);
        for (int k = 0; k < 32; ++k)
            QVERIFY2(log.at(k).startsWith(k < 16 ? "200 " : "304 "), log.at(k).constData());
        for (auto it = firstRun.cbegin(); it != firstRun.cend(); ++it) {
            const FileState now = fileState(root + it.key());
            QCOMPARE(now.inode, it->inode);
            QVERIFY(sameTime(now.modified, it->modified));
            QVERIFY(sameTime(now.changed, it->changed));
            QVERIFY(form.logText().contains(QStringLiteral("- unverändert - ") + root + it.key()));
        }
        QCOMPARE(form.listFigures().stored, 16);
    }
};

QTEST_MAIN(TestTileRefresh)
#include "test_tile_refresh.moc"
