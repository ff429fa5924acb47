/*
 * Fetches a tile over TLS from local servers and checks which certificate settings let the
 * transfer through. initTestCase starts the servers once and sets their routes. Each row then
 * picks a server, a host, a path and the contents of two environment variables, and the test
 * starts a Download and waits for its single signal. The rows share the servers, so the request
 * counters are reset before each transfer and show afterwards what reached the HTTP server.
 */
#include "core/transfer/Download.h"
#include "support/HttpsServers.h"
#include "support/ScopedEnv.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// An upper limit in milliseconds; the wait ends as soon as a signal arrives.
constexpr int waitMs = 20000;

// What a CA variable holds in a case.
enum class Bundle { Unset, Empty, Ours, Stranger, Missing };

} // namespace

// Lets Bundle be used as a column type in the data table. The macro has to stand at global scope,
// hence outside the namespace.
Q_DECLARE_METATYPE(Bundle)

class TestHttpsDownload final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void certificateDecidesTheTransfer_data();
    void certificateDecidesTheTransfer();

private:
    QByteArray bundleValue(Bundle bundle) const;

    HttpsServers m_servers;
    QByteArray m_tile = QByteArrayLiteral("\x89PNG\r\n\x1a\n tile over TLS");
};

void TestHttpsDownload::initTestCase()
{
    SKIP_WITHOUT_OPENSSL();
    // An empty text means the servers run; otherwise it holds the reason, which the next line
    // prints.
    const QString whyNot = m_servers.start();
    QVERIFY2(whyNot.isEmpty(), qPrintable(whyNot));
    HttpServer& http = m_servers.http;
    http.setBody(QStringLiteral("/tile.png"), m_tile);
    http.setBody(QStringLiteral("/plain.png"), m_tile);
    // The target is the HTTP server's own address, not a TLS one, so a hit on /plain.png would
    // show that the redirect was followed unencrypted.
    http.setRedirect(QStringLiteral("/to-http"), http.url(QStringLiteral("/plain.png")).toLatin1());
    http.setRedirect(
        QStringLiteral("/to-https"),
        m_servers.named->url(QStringLiteral("/tile.png"), QStringLiteral("localhost")).toLatin1());
}

// Unset yields a null array and Empty one that is empty but not null, so the two cases stay
// distinguishable for ScopedEnv.
QByteArray TestHttpsDownload::bundleValue(Bundle bundle) const
{
    switch (bundle) {
    case Bundle::Unset:
        return {};
    case Bundle::Empty:
        return QByteArray("");
    case Bundle::Ours:
        return m_servers.authority.certificateFile().toLocal8Bit();
    case Bundle::Stranger:
        return m_servers.stranger.certificateFile().toLocal8Bit();
    case Bundle::Missing:
        return m_servers.authority.certificateFile().toLocal8Bit() + ".missing";
    }
    return {};
}

void TestHttpsDownload::certificateDecidesTheTransfer_data()
{
    QTest::addColumn<bool>("misnamedServer");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Bundle>("curlCaBundle");
    QTest::addColumn<Bundle>("sslCertFile");
    QTest::addColumn<bool>("fetched");
    const QString address = QStringLiteral("127.0.0.1");
    const QString name = QStringLiteral("localhost");
    const QString tile = QStringLiteral("/tile.png");
    QTest::newRow("authority in CURL_CA_BUNDLE, address in certificate")
        << false << address << tile << Bundle::Ours << Bundle::Unset << true;
    QTest::newRow("authority in SSL_CERT_FILE, name in certificate")
        << false << name << tile << Bundle::Unset << Bundle::Ours << true;
    QTest::newRow("CURL_CA_BUNDLE comes before SSL_CERT_FILE")
        << false << address << tile << Bundle::Ours << Bundle::Stranger << true;
    // The row above with the values swapped: if SSL_CERT_FILE were consulted as well, this
    // transfer would succeed.
    QTest::newRow("SSL_CERT_FILE unused while CURL_CA_BUNDLE is set")
        << false << address << tile << Bundle::Stranger << Bundle::Ours << false;
    QTest::newRow("empty CURL_CA_BUNDLE counts as unset")
        << false << address << tile << Bundle::Empty << Bundle::Ours << true;
    QTest::newRow("bundle file missing")
        << false << address << tile << Bundle::Missing << Bundle::Unset << false;
    QTest::newRow("unknown authority") << false << address << tile << Bundle::Unset << Bundle::Unset << false;
    // The authority is the accepted one here, which leaves the host name as the reason for the
    // refusal.
    QTest::newRow("certificate for another host")
        << true << address << tile << Bundle::Ours << Bundle::Unset << false;
    QTest::newRow("redirect from https to https")
        << false << address << QStringLiteral("/to-https") << Bundle::Ours << Bundle::Unset << true;
    QTest::newRow("redirect from https to http")
        << false << address << QStringLiteral("/to-http") << Bundle::Ours << Bundle::Unset << false;
}

void TestHttpsDownload::certificateDecidesTheTransfer()
{
    QFETCH(bool, misnamedServer);
    QFETCH(QString, host);
    QFETCH(QString, path);
    QFETCH(Bundle, curlCaBundle);
    QFETCH(Bundle, sslCertFile);
    QFETCH(bool, fetched);
    // The variables are read when a transfer is set up, so they are in place before it starts.
    const ScopedEnv caBundle("CURL_CA_BUNDLE", bundleValue(curlCaBundle));
    // Both objects have names so that they last until the function returns; an unnamed one would
    // be destroyed before the transfer starts.
    const ScopedEnv certFile("SSL_CERT_FILE", bundleValue(sslCertFile));
    HttpServer& http = m_servers.http;
    http.resetCounters();
    TlsRelay& server = misnamedServer ? *m_servers.misnamed : *m_servers.named;

    Download download;
    // The spies are connected before setHTML, so even a signal sent during that call is counted.
    QSignalSpy completes(&download, &Download::HTMLComplete);
    QSignalSpy errors(&download, &Download::HTMLError);
    download.setHTML(server.url(path, host));
    // Counting both signals together ends the wait on failure too, instead of letting it run for
    // the full 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(completes.size() + errors.size(), 1, waitMs);
    QTest::qWait(100); // an event that should not come would have come
    QCOMPARE(completes.size() + errors.size(), 1);
    if (fetched) {
        QCOMPARE(completes.size(), 1);
        QCOMPARE(completes.first().first().toByteArray(), m_tile);
        // Exactly one hit, also when the tile is reached through /to-https; a repeated request
        // would make it two.
        QCOMPARE(http.routeHits(QStringLiteral("/tile.png")), 1);
        return;
    }
    QCOMPARE(errors.size(), 1);
    QVERIFY(!download.lastError().isEmpty());
    // Refused before anything reaches the server in the clear: no request without verification, and
    // the plain address a redirect names is never asked.
    QCOMPARE(http.routeHits(QStringLiteral("/plain.png")), 0);
    // For /to-http the first request passes TLS and fetches the redirect, which makes one. In the
    // other refused rows the connection fails before a request is sent, so the count stays 0.
    QCOMPARE(http.requestCount(), path == QStringLiteral("/to-http") ? 1 : 0);
}

QTEST_MAIN(TestHttpsDownload)
#include "test_https_download.moc"
