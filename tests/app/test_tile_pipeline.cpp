/*
 * Runs tile lists through the program's form against a loopback HTTP server and checks what ends
 * up on disk, in the log, in the list figures and at the server. In most tests a server gets its
 * routes first, then runList hands the server lines and the request to a fresh fixture and returns
 * once the list is over, so that the checks after it see a settled state. The tests cover sharing
 * tiles among servers, conversion to PNG, passing a failed tile on, and trouble with the target
 * path. A data function supplies the rows for the test of the same name, which runs once per row.
 * Tests share no state, because the server and the fixture are locals of each one.
 */
#include "core/storage/TileStore.h"
#include "support/FormFixture.h"
#include "support/ListRun.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Gives paths relative to root, sorted because QDirIterator promises no order. Hidden files are
// included, so a leftover temporary file with a leading dot shows up too. The root should end in a
// slash: it is cut off by length, and without it the results would begin with one.
QStringList storedFiles(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size());
    files.sort();
    return files;
}

// A photo-like JPEG of the given size: smooth, with some texture, as aerial imagery is.
QByteArray photoJpeg(int side)
{
    // Format_RGB32 keeps a pixel in 32 bits, which is what allows a scan line to be written as an
    // array of QRgb below.
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The mask wraps each channel into 0 to 255. For x = 700, y = 130 red is 100 + 10 = 110,
        // green is 91000 / 97 = 938, wrapped to 170, and blue is 574 / 5 = 114. The largest
        // product at side 3000, about 9 million, fits an int.
        for (int x = 0; x < side; ++x)
            line[x] = qRgb((x / 7 + y / 13) & 255, (x * y / 97) & 255, ((x ^ y) / 5) & 255);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

} // namespace

// In the tests the server is declared before the fixture, so the fixture is destroyed first and
// the form does not outlive the server it talks to.
class TestTilePipeline : public QObject {
    Q_OBJECT

private slots:
    // Twelve tiles of one map type are spread over three servers. Which server delivers which tile
    // is left open, so the test asks only that all tiles are right and that no server stayed idle.
    void listLandsAsPngFilesOverAllServers()
    {
        HttpServer http;
        QVERIFY(http.listen());
        // section(u'/', 2) drops the empty part before the first slash and the server's prefix:
        // "/p1/3/0/2.png" becomes "3/0/2.png". The expected bytes below are made from the same
        // shortened path.
        for (const char* prefix : {"/p1/", "/p2/", "/s1/"})
            http.setGenerator(QString::fromLatin1(prefix), [](const QString& path) {
                return tileImage(path.section(u'/', 2)); // same tile, same bytes on every server
            });
        FormFixture fixture;
        QByteArray request;
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 3; ++y)
                request += "osm 3 " + QByteArray::number(x) + ' ' + QByteArray::number(y) + '\n';
        // The address of the third server lacks its closing slash. Its route is "/p2/", so the hit
        // count further down also proves that the slash is put in between address and tile path.
        QVERIFY(runList(fixture,
                        {serverLine(0, http.url(QStringLiteral("/s1/")), QStringLiteral("osm")),
                         serverLine(1, http.url(QStringLiteral("/p1/")), QStringLiteral("osm")),
                         serverLine(1, http.url(QStringLiteral("/p2")), QStringLiteral("osm"))},
                        request));
        const QString root = fixture.form().TargetDir;
        QCOMPARE(storedFiles(root).size(), 12);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 3; ++y) {
                const QString tile = QStringLiteral("osm/3/%1/%2.png").arg(x).arg(y);
                QCOMPARE(readFile(root + tile), tileImage(QStringLiteral("3/%1/%2.png").arg(x).arg(y)));
                QVERIFY(fixture.form().logText().contains(u'-' + root + tile));
            }
        QVERIFY(http.routeHits(QStringLiteral("/p1/")) > 0);
        QVERIFY(http.routeHits(QStringLiteral("/p2/")) > 0);
        QVERIFY(http.routeHits(QStringLiteral("/s1/")) > 0);
        // Twelve tiles need at least twelve requests, so a new connection for each would break
        // this limit.
        QVERIFY(http.connectionCount() <= 6); // connections are kept alive across tiles
    }

    void otherFormatsAreConvertedOrDiscarded_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("stored");
        QTest::newRow("converter on") << QString() << true;
        QTest::newRow("converter off") << QStringLiteral("-k") << false;
    }

    // The server answers with JPEG under a .png address. The picture is either converted and
    // stored as PNG or dropped with a log entry, depending on the command line, and in both cases
    // the job counts as finished.
    void otherFormatsAreConvertedOrDiscarded()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, stored);
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/"), [](const QString& path) { return tileImage(path, "JPEG"); });
        FormFixture fixture;
        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/")), QStringLiteral("sat"))},
                        "sat 2 1 1\n", commandLine));
        const QString tile = fixture.form().TargetDir + QStringLiteral("sat/2/1/1.png");
        const QString log = fixture.form().logText();
        QCOMPARE(http.requestCount(), 1); // finished either way, never fetched again
        if (stored) {
            QImage image(tile, "PNG");
            QCOMPARE(image.size(), QSize(16, 16));
            // The signature shows that the file itself was converted and does not merely carry
            // JPEG data under a .png name.
            QVERIFY(readFile(tile).startsWith(PngSignature()));
            QVERIFY(log.contains(QStringLiteral("1- Bild konvertiert - ") + tile));
            // Comparing the whole listing, not just looking for the tile, makes any additional
            // file in the target folder a failure.
            QCOMPARE(storedFiles(fixture.form().TargetDir),
                     QStringList{QStringLiteral("sat/2/1/1.png")}); // temp file gone
        } else {
            QVERIFY(!QFileInfo::exists(tile));
            QVERIFY(log.contains(QStringLiteral("11.jpg - Bildkonverter ausgeschaltet Bild verworfen")));
        }
    }

    // A picture that was fetched but cannot become a stored PNG ends its job after "PNG erzeugen
    // fehlgeschlagen": the next server is not asked for it.
    void convertedTileThatCannotBeStoredEndsItsJob_data()
    {
        QTest::addColumn<bool>("converterStarted");
        QTest::newRow("converter never started") << false;
        QTest::newRow("converted tile not writable") << true;
    }

    void convertedTileThatCannotBeStoredEndsItsJob()
    {
        QFETCH(bool, converterStarted);
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/a/"), [](const QString& path) { return tileImage(path, "JPEG"); });
        http.setGenerator(QStringLiteral("/b/"), [](const QString& path) { return tileImage(path, "JPEG"); });
        FormFixture fixture;
        // This test does the steps of a list run itself, because GdiplusReady has to be set after
        // load() and before the first poll.
        fixture.writeIni("[SETTINGS]\nSTime=5\n[SERVERLIST]\n" +
                         (serverLine(1, http.url(QStringLiteral("/a/")), QStringLiteral("sat")) + u'\n' +
                          serverLine(1, http.url(QStringLiteral("/b/")), QStringLiteral("sat")))
                             .toLatin1() +
                         '\n');
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.GdiplusReady = converterStarted;
        const QString tile = form.TargetDir + QStringLiteral("sat/2/1/1.png");
        // A file cannot take the place of a folder, so storing fails after a conversion that
        // worked. The other row leaves the path free, so that its only obstacle is the converter.
        if (converterStarted)
            QVERIFY(QDir().mkpath(tile)); // a folder where the tile belongs
        fixture.writeRequest("sat 2 1 1\n");
        form.PollRequestFile();
        // The end of the list alone is not enough: the wait also covers the removal of the request
        // file and Download1 shrinking to one element, so nothing is still in progress when the
        // checks start.
        QVERIFY(FormFixture::waitFor([&] {
            return form.run().ledger.listEnded() && form.Download1.count() == 1 &&
                   !QFileInfo::exists(fixture.requestPath());
        }));
        QCOMPARE(http.routeHits(QStringLiteral("/a/")), 1);
        // Server b could have served the tile just as well, but it would only have delivered
        // another picture to the same failing step.
        QCOMPARE(http.routeHits(QStringLiteral("/b/")), 0);
        QVERIFY(form.logText().contains(QStringLiteral("1- PNG erzeugen fehlgeschlagen  1.png")));
        // Completed and stored are counted separately: this job is over, yet no tile came of it.
        // It is therefore also listed in gettiles.failed, with more text after the request's own
        // words.
        QCOMPARE(form.listFigures().completed, 1);
        QCOMPARE(form.listFigures().stored, 0);
        QVERIFY(readFile(fixture.dir() + QStringLiteral("gettiles.failed")).startsWith("sat 2 1 1 "));
    }

    // Three servers fail in different ways, with a 404, a refused connection and no answer at all,
    // before the fourth delivers. The tile must pass through all of them and remember where it
    // failed.
    void failedServersHandTheTileToTheNext()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setBody(QStringLiteral("/missing/"), "not here", 404);
        http.setBehaviour(QStringLiteral("/hang/"), HttpServer::Behaviour::Hang);
        http.setGenerator(QStringLiteral("/good/"), [](const QString& path) { return tileImage(path); });
        // Listening briefly yields a port number that was free; once closed, it refuses
        // connections. The number has to be read before close(), since a server that is not
        // listening reports port 0.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
        closed.close();
        FormFixture fixture;
        QVERIFY(runList(fixture,
                        {serverLine(1, http.url(QStringLiteral("/missing/")), QStringLiteral("osm")),
                         serverLine(1, refused, QStringLiteral("osm")),
                         serverLine(1, http.url(QStringLiteral("/hang/")), QStringLiteral("osm")),
                         serverLine(0, http.url(QStringLiteral("/good/")), QStringLiteral("osm"))},
                        "osm 1 0 0\n"));
        FormAccess& form = fixture.form();
        // The picture is made from the full request path, so equal bytes show that it came from
        // the good server.
        QCOMPARE(readFile(form.TargetDir + QStringLiteral("osm/1/0/0.png")),
                 tileImage(QStringLiteral("/good/1/0/0.png")));
        const QString log = form.logText();
        QVERIFY(log.contains(QStringLiteral("1 - Fehler 0.png")));
        QVERIFY(log.contains(QStringLiteral("2 - Fehler 0.png")));
        QVERIFY(!log.contains(QStringLiteral("3 - Fehler"))); // a time-out writes no entry
        // The job notes server ids, not slot numbers, in the order of the failures. The server
        // that timed out is among them although the log does not mention it.
        const QList<quint32> failedOn{form.run().slotTable.at(1).id, form.run().slotTable.at(2).id,
                                      form.run().slotTable.at(3).id};
        QCOMPARE(form.run().ledger.jobs().first().failedServers, failedOn);
    }

    // An answer that is no whole image is a failed transfer: the good second server is asked, and an
    // older good tile is never replaced by a bad one.
    void answerThatIsNoTileAsksTheNextServer_data()
    {
        QTest::addColumn<QByteArray>("bad");
        const QByteArray whole = tileImage(QStringLiteral("/bad/3/1/2.png"));
        QTest::newRow("200 with an HTML page")
            << QByteArray("<!DOCTYPE html><html><body>Rate limit</body></html>");
        QTest::newRow("empty 200") << QByteArray("");
        QTest::newRow("cut PNG") << whole.left(whole.size() / 2);
        QTest::newRow("PNG signature, then junk") << QByteArray(PngSignature() + QByteArray(300, 'j'));
        // A PNG ends with the 12 bytes of its IEND chunk, preceded by the 4-byte CRC of the chunk
        // before. Position size - 20 therefore lies in that chunk's data: in a file of 200 bytes
        // it is 180, with the CRC at 184 to 187. XOR with a non-zero value is sure to change the
        // byte, while length and signature stay right, so only a check of the contents can notice.
        QByteArray badCrc = whole;
        badCrc[badCrc.size() - 20] = char(badCrc.at(badCrc.size() - 20) ^ 0x55);
        QTest::newRow("PNG with a broken chunk") << badCrc;
    }

    void answerThatIsNoTileAsksTheNextServer()
    {
        QFETCH(QByteArray, bad);
        HttpServer http;
        QVERIFY(http.listen());
        http.setBody(QStringLiteral("/bad/"), bad);
        http.setGenerator(QStringLiteral("/good/"), [](const QString& path) { return tileImage(path); });
        FormFixture fixture;
        // The first "osm" is the target folder, the second the map type from the request.
        const QString tile = fixture.dir() + QStringLiteral("osm/osm/3/1/2.png");
        QDir().mkpath(fixture.dir() + QStringLiteral("osm/osm/3/1"));
        // The old picture is made from a path of its own, so the comparison after the run can tell
        // the old tile from the new one.
        writeFile(tile, tileImage(QStringLiteral("/old/3/1/2.png")));
        QVERIFY(runList(fixture,
                        {serverLine(1, http.url(QStringLiteral("/bad/")), QStringLiteral("osm")),
                         serverLine(0, http.url(QStringLiteral("/good/")), QStringLiteral("osm"))},
                        "osm 3 1 2\n"));
        QCOMPARE(readFile(tile), tileImage(QStringLiteral("/good/3/1/2.png")));
        QVERIFY(fixture.form().logText().contains(QStringLiteral("1 - Fehler 2.png")));
        QCOMPARE(http.routeHits(QStringLiteral("/good/")), 1);
        QCOMPARE(fixture.form().listFigures().stored, 1);
    }

    // A symbolic link at a tile's own path is replaced by the tile, never written through; a tile
    // whose name is as long as the file system allows is stored (its temporary name is short).
    void tileReplacesALinkAndMayHaveTheLongestName_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("PNG as received") << QByteArray("PNG");
        QTest::newRow("converted from JPEG") << QByteArray("JPEG");
    }

    void tileReplacesALinkAndMayHaveTheLongestName()
    {
        QFETCH(QByteArray, format);
        HttpServer http;
        QVERIFY(http.listen());
        // The lambda holds its own copy of format, so the pointer from constData() stays valid for
        // as long as the server keeps the generator.
        http.setGenerator(QStringLiteral("/"),
                          [format](const QString& path) { return tileImage(path, format.constData()); });
        FormFixture fixture;
        QTemporaryDir outside;
        const QString victim = outside.filePath(QStringLiteral("precious.txt"));
        writeFile(victim, "must stay");
        QDir().mkpath(fixture.dir() + QStringLiteral("osm/osm/4/0"));
        const QString link = fixture.dir() + QStringLiteral("osm/osm/4/0/1.png");
        QVERIFY(QFile::link(victim, link));
        const QString longY = QString(251, u'7'); // 251 + ".png" = 255 bytes, the longest name
        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/")), QStringLiteral("osm"))},
                        "osm 4 0 1\nosm 4 0 " + longY.toLatin1() + "\n"));
        // Had the tile been written through the link, its bytes would be in this file now.
        QCOMPARE(readFile(victim), QByteArray("must stay"));
        // Reading follows links, so the signature check on the next line says something about the
        // tile's own path only once this has ruled out a link.
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(readFile(link).startsWith(PngSignature()));
        QVERIFY(readFile(fixture.dir() + QStringLiteral("osm/osm/4/0/") + longY + QStringLiteral(".png"))
                    .startsWith(PngSignature()));
        QCOMPARE(fixture.form().listFigures().stored, 2);
    }

    // The folder of a tile is looked up once per list; one removed meanwhile is made again, for
    // tiles as received and for converted ones.
    void tileFolderRemovedDuringTheListIsMadeAgain()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/p/"), [](const QString& path) { return tileImage(path); });
        http.setGenerator(QStringLiteral("/j/"), [](const QString& path) { return tileImage(path, "JPEG"); });
        // The last tile of each map type is held back for 300 ms, about 15 ticks of the 20 ms
        // timer, so that the folders vanish between the first tile and the last. The test relies
        // on these full paths winning over the shorter routes "/p/" and "/j/".
        HttpServer::Route slow;
        slow.latencyMs = 300;
        slow.generator = [](const QString& path) { return tileImage(path); };
        http.setRoute(QStringLiteral("/p/5/0/9.png"), slow);
        slow.generator = [](const QString& path) { return tileImage(path, "JPEG"); };
        http.setRoute(QStringLiteral("/j/5/0/9.png"), slow);
        FormFixture fixture;
        FormAccess* form = nullptr;
        QTimer remover; // removes the folders once their first tiles are there
        remover.setInterval(20);
        QObject::connect(&remover, &QTimer::timeout, [&] {
            const QString root = fixture.dir() + QStringLiteral("osm/");
            // Both first tiles must exist, since the folders are removed just once and both ways
            // of storing have to meet the loss.
            if (QFileInfo::exists(root + QStringLiteral("osm/5/0/0.png")) &&
                QFileInfo::exists(root + QStringLiteral("sat/5/0/0.png"))) {
                QDir(root).removeRecursively();
                remover.stop();
            }
        });
        // The timer must be running before runList, which keeps the event loop going until the
        // list is over.
        remover.start();
        QVERIFY(runList(fixture,
                        {serverLine(0, http.url(QStringLiteral("/p/")), QStringLiteral("osm")),
                         serverLine(0, http.url(QStringLiteral("/j/")), QStringLiteral("sat"))},
                        "osm 5 0 0\nsat 5 0 0\nosm 5 0 9\nsat 5 0 9\n"));
        form = &fixture.form();
        // A timer still active would mean that nothing was removed and that the checks below prove
        // nothing.
        QVERIFY(!remover.isActive());
        QVERIFY(readFile(fixture.dir() + QStringLiteral("osm/osm/5/0/9.png")).startsWith(PngSignature()));
        QVERIFY2(readFile(fixture.dir() + QStringLiteral("osm/sat/5/0/9.png")).startsWith(PngSignature()),
                 qPrintable(form->logText()));
        // The two tiles deleted with their folders still count: the figures record what was
        // stored, not what is on disk now.
        QCOMPARE(form->listFigures().stored, 4);
    }

    // Two tiles at two servers make 2 x 2 = 4 requests: each server is asked once per tile, with
    // no second round. Jobs that were given up have an empty MapType, and the list still reaches
    // its end, where -x sets TimerEnd going.
    void tileFailingEverywhereIsGivenUpAndTheListEnds()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setBody(QStringLiteral("/"), "gone", 500);
        FormFixture fixture;
        QVERIFY(runList(fixture,
                        {serverLine(0, http.url(QStringLiteral("/a/")), QStringLiteral("osm")),
                         serverLine(0, http.url(QStringLiteral("/b/")), QStringLiteral("osm"))},
                        "osm 1 0 0\nosm 1 0 1\n", QStringLiteral("-x")));
        FormAccess& form = fixture.form();
        QCOMPARE(http.requestCount(), 4);
        for (const TileJob& job : form.run().ledger.jobs())
            QVERIFY(job.MapType.isEmpty());
        QVERIFY(storedFiles(fixture.dir()).filter(QStringLiteral(".png")).isEmpty());
        QVERIFY(form.TimerEnd->isActive());
    }

    // The old file is 5000 bytes longer than the new tile. Overwriting it in place without
    // shortening it would leave a tail of 'x' behind the new data.
    void existingLongerTileHoldsExactlyTheNewData()
    {
        HttpServer http;
        QVERIFY(http.listen());
        const QByteArray small = tileImage(QStringLiteral("/4/2/9.png"));
        http.setBody(QStringLiteral("/"), small);
        FormFixture fixture;
        QDir().mkpath(fixture.dir() + QStringLiteral("osm/osm/4/2"));
        writeFile(fixture.dir() + QStringLiteral("osm/osm/4/2/9.png"), QByteArray(small.size() + 5000, 'x'));
        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/")), QStringLiteral("osm"))},
                        "osm 4 2 9\n"));
        QCOMPARE(readFile(fixture.dir() + QStringLiteral("osm/osm/4/2/9.png")), small);
    }

    // A plain file named "7" stands where a folder is needed, so no path below it can be created.
    // The failure shows two message boxes for the one tile, and the tile after it is stored
    // normally.
    void directoryThatCannotBeMadeIsReportedAndTheListGoesOn()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/"), [](const QString& path) { return tileImage(path); });
        FormFixture fixture;
        QDir().mkpath(fixture.dir() + QStringLiteral("osm/osm"));
        writeFile(fixture.dir() + QStringLiteral("osm/osm/7"), "a file where the zoom folder belongs");
        // Answers are queued before the run because the boxes appear while runList is still
        // waiting; one is needed for each box.
        fixture.responder.answer(QMessageBox::Ok);
        fixture.responder.answer(QMessageBox::Ok);
        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/")), QStringLiteral("osm"))},
                        "osm 7 1 1\nosm 8 1 1\n"));
        const QString tileDir = fixture.dir() + QStringLiteral("osm/osm/7/1/");
        QCOMPARE(fixture.responder.texts(),
                 (QStringList{QStringLiteral("Pfad konnte nicht angelegt werden.\r\n") + tileDir,
                              QStringLiteral("Pfad konnte nicht angelegt werden.\r\n\r\n") + tileDir}));
        QCOMPARE(fixture.responder.boxes().first().icon, Desktop::Icon::None);
        QVERIFY(QFileInfo::exists(fixture.dir() + QStringLiteral("osm/osm/8/1/1.png")));
        // One request per tile: the tile without a folder was fetched, but not a second time.
        QCOMPARE(http.requestCount(), 2);
    }

    // The second tile goes to the same single server, so it can be stored only if the failed write
    // has released the slot.
    void tileThatCannotBeWrittenIsLoggedAndTheSlotFreed()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/"), [](const QString& path) { return tileImage(path); });
        FormFixture fixture;
        // A folder standing where the tile file belongs makes the write fail.
        QDir().mkpath(fixture.dir() + QStringLiteral("osm/osm/1/1/1.png"));
        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/")), QStringLiteral("osm"))},
                        "osm 1 1 1\nosm 1 1 2\n"));
        FormAccess& form = fixture.form();
        // The failure's description alone, as the platform gives it: no path behind it.
        QVERIFY2(form.logText().contains(QStringLiteral("\n1 - Fehler beim Download Fehler beim Zugriff auf "
                                                        "Pfad/Datei \r\n")),
                 qPrintable(form.logText()));
        QVERIFY(QFileInfo::exists(form.TargetDir + QStringLiteral("osm/1/1/2.png")));
        // After the list, both control arrays are down to one element, so the failed write left no
        // timer or transfer behind.
        QCOMPARE(form.Timer_Kill.count(), 1);
        QCOMPARE(form.Download1.count(), 1);
    }

    // Huge images that take seconds to convert, from one server, beside a good server whose answers
    // come at once; the time-out is one second. Conversions do not hold up the other transfers:
    // every good tile is stored, and the huge ones too.
    void slowConversionsHoldUpNoOtherServer()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setBody(QStringLiteral("/huge/"), photoJpeg(3000));
        http.setGenerator(QStringLiteral("/good/"), [](const QString& path) { return tileImage(path); });
        FormFixture fixture;
        QByteArray request;
        // The huge tiles come first in the request, so that their conversions are under way while
        // the small ones are being fetched.
        for (int k = 0; k < 4; ++k)
            request += "sat 12 " + QByteArray::number(k) + " 0\n";
        for (int k = 0; k < 20; ++k)
            request += "osm 12 " + QByteArray::number(k) + " 0\n";
        // The longer limit of 90 seconds is for the run as a whole, as four pictures of 9 million
        // pixels each have to be converted.
        QVERIFY(runList(fixture,
                        {serverLine(0, http.url(QStringLiteral("/huge/")), QStringLiteral("sat")),
                         serverLine(0, http.url(QStringLiteral("/good/")), QStringLiteral("osm"))},
                        request, {}, 90000));
        const QString root = fixture.form().TargetDir;
        for (int k = 0; k < 20; ++k)
            QCOMPARE(readFile(root + QStringLiteral("osm/12/%1/0.png").arg(k)),
                     tileImage(QStringLiteral("/good/12/%1/0.png").arg(k)));
        for (int k = 0; k < 4; ++k)
            QCOMPARE(QImage(root + QStringLiteral("sat/12/%1/0.png").arg(k), "PNG").size(),
                     QSize(3000, 3000));
        QCOMPARE(fixture.form().listFigures().stored, 24);
    }

    // The outcomes of one slot's transfers are logged in the order the transfers ended, though the
    // first tile is still being converted while the next two transfers end.
    void outcomesOfASlotKeepTheirOrder()
    {
        HttpServer http;
        QVERIFY(http.listen());
        // The first tile is large and needs converting, the second is a PNG that can be stored as
        // received, and the third fails at once. Without ordering, the two quick outcomes would
        // overtake the slow one in the log.
        http.setBody(QStringLiteral("/m/1/0/0.png"), photoJpeg(1500));
        http.setBody(QStringLiteral("/m/1/1/1.png"), tileImage(QStringLiteral("1/1/1")));
        http.setBody(QStringLiteral("/m/2/"), "gone", 404);
        FormFixture fixture;
        QVERIFY(runList(fixture, {serverLine(0, http.url(QStringLiteral("/m/")), QStringLiteral("mix"))},
                        "mix 1 0 0\nmix 1 1 1\nmix 2 0 2\n", {}, 60000));
        const QString root = fixture.form().TargetDir;
        const QString log = fixture.form().logText(); // the newest entry first
        const qsizetype converted =
            log.indexOf(QStringLiteral("1- Bild konvertiert - ") + root + QStringLiteral("mix/1/0/0.png"));
        const qsizetype stored = log.indexOf(QStringLiteral("1-") + root + QStringLiteral("mix/1/1/1.png"));
        const qsizetype failed = log.indexOf(QStringLiteral("1 - Fehler 2.png"));
        // indexOf gives -1 for a missing entry, and a missing failure entry would pass the order
        // check below as the smallest position.
        QVERIFY(converted >= 0 && stored >= 0 && failed >= 0);
        // Because the newest entry is on top, a smaller position means a later entry: converted
        // first, then stored, then failed, just as requested.
        QVERIFY2(failed < stored && stored < converted, qPrintable(log));
    }
};

// The class is defined in a .cpp file, so its moc code has to be included after it; without that
// the meta-object behind the test slots would be missing.
QTEST_MAIN(TestTilePipeline)
#include "test_tile_pipeline.moc"
