// Lists fetched from servers whose URLs are templates, through the real window and a loopback server.
#include "support/FormFixture.h"
#include "support/ListRun.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QtTest>

class TestUrlTemplates : public QObject {
    Q_OBJECT

private slots:
    // Each tile is asked for at its place in the template, with the key as typed, and stored under
    // the same path as a tile of a server without placeholders.
    void templateListIsStoredAsAlways_data()
    {
        QTest::addColumn<QString>("server"); // after the loopback address
        QTest::addColumn<QString>("path");   // asked for, with %1 zoom, %2 x, %3 the row
        QTest::addColumn<bool>("tms");       // rows counted from the south
        QTest::newRow("key in a query string") << "/k/{z}/{x}/{y}.png?key=AbC-9_x"
                                               << "/k/%1/%2/%3.png" << false;
        QTest::newRow("TMS rows, suffix and key") << "/tms/{z}/{x}/{-y}@2x.png?key=AbC-9_x"
                                                  << "/tms/%1/%2/%3@2x.png" << true;
    }

    void templateListIsStoredAsAlways()
    {
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(bool, tms);
        HttpServer http;
        QVERIFY(http.listen());
        const QString prefix = server.section(u'/', 0, 1) + u'/';
        http.setGenerator(prefix, [](const QString& asked) { return tileImage(asked); });
        FormFixture fixture;
        QByteArray request;
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 3; ++y)
                request += "osm 3 " + QByteArray::number(x) + ' ' + QByteArray::number(y) + '\n';
        QVERIFY(runList(fixture, {serverLine(1, http.url(server), QStringLiteral("osm"))}, request));
        FormAccess& form = fixture.form();
        QCOMPARE(form.listFigures().stored, 12);
        QCOMPARE(http.requestCount(), 12);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 3; ++y) {
                const QString asked = path.arg(3).arg(x).arg(tms ? 7 - y : y);
                const QString tile = form.TargetDir + QStringLiteral("osm/3/%1/%2.png").arg(x).arg(y);
                QCOMPARE(readFile(tile), tileImage(asked));
                QCOMPARE(http.lastRequestQuery(asked), QByteArray("key=AbC-9_x"));
            }
    }

    // A quadkey template and a URL with a subdomain only, which gets zoom/x/y.png appended: each tile
    // is asked for at its URL and stored under its zoom/x/y.png.
    void quadkeysAndSubdomainsAreAskedFor_data()
    {
        QTest::addColumn<QString>("server");    // after the loopback address
        QTest::addColumn<QStringList>("asked"); // for the tiles 3 3 5, 1 1 0 and 0 0 0
        QTest::newRow("quadkey") << "/q/{s:v1}/a{q}.jpeg"
                                 << QStringList{QStringLiteral("/q/v1/a213.jpeg"),
                                                QStringLiteral("/q/v1/a1.jpeg"),
                                                QStringLiteral("/q/v1/a.jpeg")};
        QTest::newRow("subdomain only")
            << "/{s:v1}/tiles"
            << QStringList{QStringLiteral("/v1/tiles/3/3/5.png"), QStringLiteral("/v1/tiles/1/1/0.png"),
                           QStringLiteral("/v1/tiles/0/0/0.png")};
    }

    void quadkeysAndSubdomainsAreAskedFor()
    {
        QFETCH(QString, server);
        QFETCH(QStringList, asked);
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/"), [](const QString& path) { return tileImage(path); });
        FormFixture fixture;
        QVERIFY(runList(fixture, {serverLine(1, http.url(server), QStringLiteral("osm"))},
                        "osm 3 3 5\nosm 1 1 0\nosm 0 0 0\n"));
        FormAccess& form = fixture.form();
        QCOMPARE(form.listFigures().stored, 3);
        QCOMPARE(http.requestCount(), 3);
        const QStringList tiles{QStringLiteral("osm/3/3/5.png"), QStringLiteral("osm/1/1/0.png"),
                                QStringLiteral("osm/0/0/0.png")};
        for (qsizetype i = 0; i < tiles.size(); ++i)
            QCOMPARE(readFile(form.TargetDir + tiles.at(i)), tileImage(asked.at(i)));
    }

    // A row that {-y} cannot count from the south (not a number, beyond its zoom) fails that job on
    // the template server with a log entry: the next server of the map type is asked, and a job that
    // no other server serves is given up. The other tiles of the list are fetched.
    void impossibleTmsRowFailsOnlyThatTransfer()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setGenerator(QStringLiteral("/"), [](const QString& asked) { return tileImage(asked); });
        FormFixture fixture;
        QVERIFY(
            runList(fixture,
                    {serverLine(1, http.url(QStringLiteral("/tms/{z}/{x}/{-y}.png")), QStringLiteral("osm")),
                     serverLine(1, http.url(QStringLiteral("/tms/{z}/{x}/{-y}.png")), QStringLiteral("sea")),
                     serverLine(0, http.url(QStringLiteral("/plain/")), QStringLiteral("osm"))},
                    "osm 3 0 8\nsea 3 1 x\nsea 3 1 2\n"));
        FormAccess& form = fixture.form();
        QCOMPARE(readFile(form.TargetDir + QStringLiteral("osm/3/0/8.png")),
                 tileImage(QStringLiteral("/plain/3/0/8.png")));
        QCOMPARE(readFile(form.TargetDir + QStringLiteral("sea/3/1/2.png")),
                 tileImage(QStringLiteral("/tms/3/1/5.png")));
        QCOMPARE(form.run().ledger.jobs().at(0).failedServers, QList<quint32>{form.run().slotTable.at(1).id});
        QCOMPARE(form.run().ledger.jobs().at(1).failedServers, QList<quint32>{form.run().slotTable.at(2).id});
        QCOMPARE(form.listFigures().stored, 2);
        QCOMPARE(form.listFigures().givenUp, 1);
        QCOMPARE(http.requestCount(), 2);
        const QString log = form.logText();
        QVERIFY(log.contains(QStringLiteral("Timer 1 Fehler")));
        QVERIFY(log.contains(QStringLiteral("Timer 2 Fehler")));
    }
};

QTEST_MAIN(TestUrlTemplates)
#include "test_url_templates.moc"
