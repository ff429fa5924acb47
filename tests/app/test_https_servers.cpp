#include "support/FormFixture.h"
#include "support/HttpsServers.h"
#include "support/ListRun.h"
#include "support/ScopedEnv.h"
#include "support/TileImages.h"

#include <QtTest>

// Tiles from HTTPS servers through the real window: a server whose certificate cannot be verified
// fails its transfer, and the next server of the map type stores the tile.
class TestHttpsServers : public QObject {
    Q_OBJECT

private slots:
    void unverifiedServerHandsTheTileToTheNext_data()
    {
        QTest::addColumn<QByteArray>("caVariable"); // names the test authority; empty: none does
        QTest::addColumn<bool>("misnamedServer");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("storedOverHttps");
        const QString secure = QStringLiteral("/secure/");
        QTest::newRow("authority in CURL_CA_BUNDLE")
            << QByteArray("CURL_CA_BUNDLE") << false << secure << true;
        QTest::newRow("authority in SSL_CERT_FILE") << QByteArray("SSL_CERT_FILE") << false << secure << true;
        QTest::newRow("certificate for another host")
            << QByteArray("CURL_CA_BUNDLE") << true << secure << false;
        QTest::newRow("unknown authority") << QByteArray() << false << secure << false;
        QTest::newRow("redirect to http")
            << QByteArray("CURL_CA_BUNDLE") << false << QStringLiteral("/to-http/") << false;
    }

    void unverifiedServerHandsTheTileToTheNext()
    {
        QFETCH(QByteArray, caVariable);
        QFETCH(bool, misnamedServer);
        QFETCH(QString, folder);
        QFETCH(bool, storedOverHttps);
        SKIP_WITHOUT_OPENSSL();
        HttpsServers servers;
        const QString whyNot = servers.start();
        QVERIFY2(whyNot.isEmpty(), qPrintable(whyNot));
        HttpServer& http = servers.http;
        for (const char* prefix : {"/secure/", "/plain/", "/leak/"})
            http.setGenerator(QString::fromLatin1(prefix),
                              [](const QString& path) { return tileImage(path); });
        http.setRedirect(QStringLiteral("/to-http/"), http.url(QStringLiteral("/leak/1/0/0.png")).toLatin1());
        const QString authority = servers.authority.certificateFile();
        const ScopedEnv caBundle("CURL_CA_BUNDLE",
                                 caVariable == "CURL_CA_BUNDLE" ? authority.toLocal8Bit() : QByteArray());
        const ScopedEnv certFile("SSL_CERT_FILE",
                                 caVariable == "SSL_CERT_FILE" ? authority.toLocal8Bit() : QByteArray());
        const TlsRelay& https = misnamedServer ? *servers.misnamed : *servers.named;

        FormFixture fixture;
        QVERIFY(runList(fixture,
                        {serverLine(1, https.url(folder), QStringLiteral("osm")),
                         serverLine(0, http.url(QStringLiteral("/plain/")), QStringLiteral("osm"))},
                        "osm 1 0 0\n"));
        FormAccess& form = fixture.form();
        const QString from =
            storedOverHttps ? QStringLiteral("/secure/1/0/0.png") : QStringLiteral("/plain/1/0/0.png");
        QCOMPARE(readFile(form.TargetDir + QStringLiteral("osm/1/0/0.png")), tileImage(from));
        QCOMPARE(http.routeHits(QStringLiteral("/leak/")), 0);
        QCOMPARE(http.routeHits(QStringLiteral("/plain/")), storedOverHttps ? 0 : 1);
        QCOMPARE(form.logText().contains(QStringLiteral("1 - Fehler 0.png")), !storedOverHttps);
    }
};

QTEST_MAIN(TestHttpsServers)
#include "test_https_servers.moc"
