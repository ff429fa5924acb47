/*
 * Checks tile address parsing, the tile cache, the command line options, the mosaic writer and the
 * loopback HttpServer. Qt Test runs each private slot as a test, once per row where a slot of the
 * same name ending in _data supplies rows. The last two tests talk to a real HttpServer over a
 * QTcpSocket in the same thread, so the server gets to work only while the event loop runs. That
 * is why they poll the server's figures through FormFixture::waitFor instead of reading from the
 * socket.
 */
#include "support/FormFixture.h"
#include "tileserver/Mosaic.h"
#include "tileserver/TileRenderer.h"
#include "tileserver/TileServerOptions.h"
#include "tools/httpserver/HttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>

// The sample tile server's parts and the traffic figures of the loopback HTTP server.
class TestTileServer : public QObject {
    Q_OBJECT

private slots:
    void tileAddressIsReadFromTheRequestPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        // The last three parts of the path count, however many folders stand before them: this row
        // gives zoom 12, x 345, y 678.
        QTest::newRow("below a prefix") << "/osm/a/12/345/678.png" << true << 12 << 345 << 678;
        QTest::newRow("no extension") << "/3/2/1" << true << 3 << 2 << 1;
        // The numbers of the invalid rows are placeholders; the test doesn't fetch them.
        QTest::newRow("too few parts") << "/osm/5.png" << false << 0 << 0 << 0;
        QTest::newRow("letters") << "/osm/z/1/2.png" << false << 0 << 0 << 0;
    }
    void tileAddressIsReadFromTheRequestPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        const std::optional<TileAddress> tile = tileAddressFromPath(path);
        QCOMPARE(tile.has_value(), valid);
        // A failed QCOMPARE returns from the slot, so here valid also means that tile holds a
        // value and may be dereferenced.
        if (valid) {
            QFETCH(int, zoom);
            QFETCH(int, x);
            QFETCH(int, y);
            QCOMPARE(tile->zoom, zoom);
            QCOMPARE(tile->x, x);
            QCOMPARE(tile->y, y);
        }
    }

    void tilesDecodeInTheirFormatAndDiffer_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("PNG") << QByteArray("PNG");
        QTest::newRow("JPEG") << QByteArray("JPEG");
    }
    void tilesDecodeInTheirFormatAndDiffer()
    {
        QFETCH(QByteArray, format);
        TileCache cache(1024 * 1024);
        // Both paths end in .png in the JPEG row too: the format is passed on its own, next to the
        // path.
        const QByteArray a = cache.tile(QStringLiteral("/m/4/3/2.png"), format.constData());
        const QByteArray b = cache.tile(QStringLiteral("/m/4/3/1.png"), format.constData());
        // Neighbouring tiles must differ, or a client that mixes them up would go unnoticed.
        QVERIFY(a != b);
        for (const QByteArray& bytes : {a, b}) {
            QImage image;
            QVERIFY(image.loadFromData(bytes, format.constData()));
            QCOMPARE(image.size(), QSize(256, 256));
        }
        // Another server prefix asks for the same tile: served from the cache.
        QCOMPARE(cache.tile(QStringLiteral("/other/4/3/2.png"), format.constData()), a);
        // Three calls to tile() but two renderings, as the third was answered from the cache. This
        // has to be checked before warm(), which renders another one.
        QCOMPARE(cache.renderedCount(), 2);
        // Of the two addresses 4/3/2 is already cached, so warm() reports just 4/3/3 as new.
        QCOMPARE(cache.warm({QStringLiteral("4/3/2"), QStringLiteral("4/3/3")}, format.constData()), 1);
    }

    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::newRow("routes") << QStringList{QStringLiteral("--png"),     QStringLiteral("/osm/"),
                                               QStringLiteral("--jpeg"),    QStringLiteral("/sat/"),
                                               QStringLiteral("--latency"), QStringLiteral("/slow/=100"),
                                               QStringLiteral("--status"),  QStringLiteral("/missing/=404"),
                                               QStringLiteral("--hang"),    QStringLiteral("/hang/"),
                                               QStringLiteral("--close"),   QStringLiteral("/broken/"),
                                               QStringLiteral("--port"),    QStringLiteral("0")}
                                << true;
        QTest::newRow("mosaic") << QStringList{QStringLiteral("--mosaic"), QStringLiteral("dir"),
                                               QStringLiteral("out.png")}
                                << true;
        // A port alone is an error: the command line has to name at least one route or a mosaic.
        QTest::newRow("no route") << QStringList{QStringLiteral("--port"), QStringLiteral("0")} << false;
        QTest::newRow("prefix without slash")
            << QStringList{QStringLiteral("--png"), QStringLiteral("osm/")} << false;
        // The latency belongs to a prefix and is written as prefix=number, so a bare prefix is
        // refused.
        QTest::newRow("latency without number")
            << QStringList{QStringLiteral("--latency"), QStringLiteral("/slow/")} << false;
        QTest::newRow("missing value") << QStringList{QStringLiteral("--png")} << false;
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--gif"), QStringLiteral("/a/")} << false;
    }
    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        const TileServerOptions options = parseTileServerOptions(arguments);
        // An empty error text is what marks the arguments as accepted.
        QCOMPARE(options.error.isEmpty(), valid);
    }

    void optionsCombinePerPrefix()
    {
        const TileServerOptions options = parseTileServerOptions(
            {QStringLiteral("--jpeg"), QStringLiteral("/sat/"), QStringLiteral("--latency"),
             QStringLiteral("/sat/=20"), QStringLiteral("--status"), QStringLiteral("/gone/=500"),
             QStringLiteral("--hang"), QStringLiteral("/hang/")});
        // Four options but three routes: --jpeg and --latency both name /sat/ and are merged into
        // one entry.
        QCOMPARE(options.routes.size(), 3);
        QCOMPARE(options.routes.value(QStringLiteral("/sat/")).format, QByteArray("JPEG"));
        QCOMPARE(options.routes.value(QStringLiteral("/sat/")).latencyMs, 20);
        QCOMPARE(options.routes.value(QStringLiteral("/gone/")).status, 500);
        // /gone/ was created by --status alone, so its format is the default one.
        QCOMPARE(options.routes.value(QStringLiteral("/gone/")).format, QByteArray("PNG"));
        QCOMPARE(options.routes.value(QStringLiteral("/hang/")).behaviour, HttpServer::Behaviour::Hang);
    }

    void mosaicPlacesTilesByXAndY()
    {
        QTemporaryDir dir;
        const QColor red(255, 0, 0), blue(0, 0, 255);
        // One tile in each of two opposite corners; the places between them stay without a file.
        for (const auto& [x, y, colour] : {std::tuple{0, 0, red}, std::tuple{1, 2, blue}}) {
            // QImage::save doesn't create folders, so the folder for x must exist first.
            QDir().mkpath(dir.filePath(QString::number(x)));
            QImage tile(256, 256, QImage::Format_RGB32);
            tile.fill(colour);
            QVERIFY(tile.save(dir.filePath(QStringLiteral("%1/%2.png").arg(x).arg(y))));
        }
        const QString out = dir.filePath(QStringLiteral("mosaic.png"));
        const MosaicResult result = writeMosaic(dir.path(), out);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.tiles, 2);
        const QImage mosaic(out);
        // Columns 0 to 1 and rows 0 to 2 are spanned: 2 * 256 by 3 * 256 pixels.
        QCOMPARE(mosaic.size(), QSize(512, 768));
        QCOMPARE(mosaic.pixelColor(10, 10), red);
        // Tile 1/2 starts at pixel (256, 512); the sample lies 10 pixels inside it, clear of the
        // edge.
        QCOMPARE(mosaic.pixelColor(256 + 10, 512 + 10), blue);
        QCOMPARE(mosaic.pixelColor(256 + 10, 10), QColor(128, 128, 128)); // missing tile
        // A source folder that doesn't exist must be reported as an error, even though the output
        // file is there from the first call.
        QVERIFY(!writeMosaic(dir.filePath(QStringLiteral("none")), out).error.isEmpty());
    }

    // A route's latency is kept to the millisecond. Qt's coarse timers may move a 1940 ms timer by up
    // to 5 %, to the next full second of the monotonic clock when it is due just before one: the
    // request goes out so that it would be, 80 ms before the second.
    void latencyIsKeptWhereACoarseTimerWouldRound()
    {
        HttpServer server;
        QVERIFY(server.listen());
        HttpServer::Route slow;
        slow.latencyMs = 1940;
        slow.body = "data";
        server.setRoute(QStringLiteral("/slow/"), slow);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(client.waitForConnected(5000));

        const auto dueInSecond = [] { // the clock Qt's timers run on
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            // Gives the millisecond within its second at which a timer started now would be due.
            // At 980 ms past a second that is (980 + 1940) % 1000 = 920.
            return (now.tv_nsec / 1000000 + 1940) % 1000;
        };
        // The moment comes round once a second, so 3000 ms leave room for about three tries; the 2
        // ms on either side allow for the polling.
        QVERIFY(FormFixture::waitFor([&] { return dueInSecond() >= 918 && dueInSecond() <= 922; }, 3000));
        QElapsedTimer sent;
        // Started before the write, so that the measured time covers the whole way to the answer.
        sent.start();
        client.write("GET /slow/1 HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(FormFixture::waitFor([&] { return server.transferStats().answers == 1; }, 5000));
        // Rounding to the full second would add about 80 ms and end near 2020 ms. The limit of
        // 1980 ms leaves 40 ms for ordinary delays and still catches that.
        QVERIFY2(sent.elapsed() < 1940 + 40, qPrintable(QString::number(sent.elapsed())));
    }

    // Requests in flight, answers and the idle gap between requests, as the benchmarks read them.
    void transferStatsFollowRequestsAndAnswers()
    {
        HttpServer server;
        QVERIFY(server.listen());
        server.setBody(QStringLiteral("/tile/"), "data");
        // No route exists for /hang/ yet; setBehaviour creates one.
        server.setBehaviour(QStringLiteral("/hang/"), HttpServer::Behaviour::Hang);

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(client.waitForConnected(5000));
        // HTTP/1.1 without a Connection header keeps the socket open, so every request here uses
        // the same connection.
        auto get = [&](const QByteArray& path) {
            client.write("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        };

        get("/tile/1");
        QVERIFY(FormFixture::waitFor([&] { return server.transferStats().answers == 1; }));
        QTest::qWait(50);
        get("/tile/2");
        QVERIFY(FormFixture::waitFor([&] { return server.transferStats().answers == 2; }));
        HttpServer::TransferStats stats = server.transferStats();
        QCOMPARE(stats.requests, 2);
        QCOMPARE(server.requestsInFlight(), 0);
        // The pause was 50 ms; the limit of 40 leaves some slack for timer inaccuracy.
        QVERIFY(stats.longestIdleMs >= 40); // no request was in flight while the client waited
        QVERIFY(stats.firstRequestMs <= stats.lastRequestMs && stats.lastRequestMs <= stats.lastAnswerMs);

        // Called with nothing in flight, so the counts below belong to the hanging request alone.
        server.resetTransferStats();
        get("/hang/1");
        QVERIFY(FormFixture::waitFor([&] { return server.requestsInFlight() == 1; }));
        client.abort(); // the hanging request ends with its connection, unanswered
        QVERIFY(FormFixture::waitFor([&] { return server.requestsInFlight() == 0; }));
        stats = server.transferStats();
        QCOMPARE(stats.requests, 1);
        // Losing the connection ends the request without counting an answer.
        QCOMPARE(stats.answers, 0);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so moc's output has to be included here, after
// the class.
QTEST_MAIN(TestTileServer)
#include "test_tile_server.moc"
