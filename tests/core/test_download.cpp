/*
 * Drives Download against local HTTP and FTP servers and checks what follows a setHTML: once it
 * has returned, the event loop delivers a single HTMLComplete, HTMLError or HTMLNotModified, or
 * nothing if the transfer was dropped. Download is the element a caller holds; the transfers run
 * in the shared CurlMulti instance, which also has the limits on bodies and the User-Agent.
 * User-Agent, condition and time-out are therefore set before setHTML. The usual pattern is to
 * record the signals in an Outcome, assign a URL, wait for the event count, let the loop settle
 * and compare.
 */
#include "core/storage/TileFreshness.h"
#include "core/transfer/CurlMulti.h"
#include "core/transfer/Download.h"
#include "httpserver/HttpServer.h"
#include "support/FtpServer.h"
#include "support/RandomBytes.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <utility>

namespace {

// Upper limit for a wait; the QTRY macros poll and go on as soon as the condition holds.
constexpr int waitMs = 20000;

// Every event one Download raised.
struct Outcome {
    // Bodies of the HTMLComplete events in order of arrival. An empty body still adds an entry, so
    // the size is the number of events.
    QList<QByteArray> completes;
    int errors = 0;
    // HTMLNotModified is not counted here; the test for conditional requests counts it on its own.
    int events() const { return int(completes.size()) + errors; }
};

// The lambdas keep a reference to outcome, so it has to stay in place as long as download can
// raise events, neither destroyed nor moved.
void record(Download& download, Outcome& outcome)
{
    QObject::connect(&download, &Download::HTMLComplete,
                     [&outcome](const QByteArray& data) { outcome.completes.append(data); });
    QObject::connect(&download, &Download::HTMLError, [&outcome] { ++outcome.errors; });
}

// Lets queued work run so that an event that should not come would have come.
void settle()
{
    // Runs the event loop for 100 ms; a plain sleep would not deliver queued signals.
    QTest::qWait(100);
}

QByteArray everyByteValue()
{
    // The length has to be given, since the text begins with a NUL and would otherwise count as
    // empty. These 7 bytes and 4 times 256 make 1031.
    QByteArray bytes("\x00\x89\x1a\x00\r\n\x1a", 7);
    for (int round = 0; round < 4; ++round)
        for (int value = 0; value < 256; ++value)
            bytes.append(char(value));
    return bytes;
}

} // namespace

// The slots share m_server and, through CurlMulti, transfer state that belongs to the whole
// process. Tests that compare exact request counts reset the counters first or bring a server of
// their own.
class TestDownload final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots and skips them if it fails.
    void initTestCase();
    void bodyArrivesByteForByte_data();
    void bodyArrivesByteForByte();
    void failedTransferGivesHtmlError_data();
    void failedTransferGivesHtmlError();
    void redirectIsFollowed_data();
    void redirectIsFollowed();
    void bodySizeIsCapped_data();
    void bodySizeIsCapped();
    void bodiesHeldAtOnceAreCapped();
    void requestCarriesUserAgentAndNoCacheHeaders();
    void answerHeadersReachTheElement_data();
    void answerHeadersReachTheElement();
    void conditionTravelsAsItsHeader_data();
    void conditionTravelsAsItsHeader();
    void ftpFileArrivesUnchanged_data();
    void ftpFileArrivesUnchanged();
    void withheldFinalReplyEndsAtTheTimeOut_data();
    void withheldFinalReplyEndsAtTheTimeOut();
    void shutdownAwaitsNoAnswerToQuit();
    void abandonedTransferRaisesNothing_data();
    void abandonedTransferRaisesNothing();
    void newUrlReplacesRunningTransfer();
    void elementMayUnloadItselfInItsHandler();
    void manyElementsCompleteAndReuseConnections();
    void errorAnswersKeepTheirConnection();
    void emptyAssignmentStartsNothing();
    void shutdownDropsRunningTransfers();

private:
    QString resolve(QString url) const;

    HttpServer m_server;
    // A port nothing listens on, for the row with the refused connection.
    quint16 m_closedPort = 0;
};

void TestDownload::initTestCase()
{
    // Loopback requests must never go through a proxy taken from the environment.
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");
    QVERIFY(m_server.listen());
    m_closedPort = FtpServer::freeLoopbackPort();
    QVERIFY(m_closedPort != 0);

    m_server.setBody(QStringLiteral("/bytes"), everyByteValue());
    // The tests build the expected bytes again from the same size and seed, so these have to be
    // changed together. The 17 bytes beyond 3 MiB keep the length off a round block size.
    m_server.setBody(QStringLiteral("/random"), randomBytes(3 * 1024 * 1024 + 17, 4711));
    m_server.setBody(QStringLiteral("/signature"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    m_server.setBody(QStringLiteral("/empty"), QByteArray());
    m_server.setBody(QStringLiteral("/status404"), "missing", 404, "text/html");
    m_server.setBody(QStringLiteral("/status500"), "broken", 500, "text/html");
    m_server.setBody(QStringLiteral("/status503"), "busy", 503, "text/html");
    // This redirect and the next four end in an error: two lead to schemes that are not followed,
    // one to a 404, one to itself, and one names no location.
    m_server.setRedirect(QStringLiteral("/to-file"), "file:///etc/hostname");
    m_server.setRedirect(QStringLiteral("/to-gopher"), "gopher://127.0.0.1/1");
    m_server.setRedirect(QStringLiteral("/to-missing"), "/status404");
    m_server.setRedirect(QStringLiteral("/loop"), "/loop");
    m_server.setRedirect(QStringLiteral("/no-location"), "", 302);
    m_server.setRedirect(QStringLiteral("/moved"), "/bytes", 301);
    m_server.setRedirect(QStringLiteral("/found"), "/random", 302);
    // The number in the path is the number of redirects to /bytes: /hop1 goes there directly,
    // /hop3 by way of /hop2 and /hop1. The tests use /hop5 as still allowed and /hop6 as one too
    // many.
    for (int hop = 1; hop <= 6; ++hop)
        m_server.setRedirect(QStringLiteral("/hop%1").arg(hop),
                             hop == 1 ? QByteArray("/bytes") : "/hop" + QByteArray::number(hop - 1));

    HttpServer::Route midBody;
    midBody.body = randomBytes(200000, 4711);
    midBody.behaviour = HttpServer::Behaviour::CloseMidBody;
    m_server.setRoute(QStringLiteral("/mid-body"), midBody);
    // Announces 5000 bytes and has 5 to send, so the body ends early.
    HttpServer::Route lie;
    lie.body = "short";
    lie.behaviour = HttpServer::Behaviour::LieLength;
    lie.announcedLength = 5000;
    m_server.setRoute(QStringLiteral("/lie"), lie);
    HttpServer::Route trickle;
    trickle.body = everyByteValue();
    trickle.behaviour = HttpServer::Behaviour::Trickle;
    // At 8000 bytes a second the 1031 bytes take about an eighth of a second and arrive in pieces.
    trickle.trickleBytesPerSecond = 8000;
    m_server.setRoute(QStringLiteral("/trickle"), trickle);
    HttpServer::Route late;
    late.body = everyByteValue();
    late.latencyMs = 300;
    m_server.setRoute(QStringLiteral("/late"), late);
    // The path with a closing slash covers what lies below it, such as /hang/1.png.
    m_server.setBehaviour(QStringLiteral("/hang/"), HttpServer::Behaviour::Hang);
    m_server.setBehaviour(QStringLiteral("/endless"), HttpServer::Behaviour::Endless);
    // The largest body that is still accepted; the next route sends one byte more.
    m_server.setGenerator(QStringLiteral("/cap-exact"),
                          [](const QString&) { return QByteArray(CurlMulti::maxBodySize, 'a'); });
    m_server.setGenerator(QStringLiteral("/cap-over"),
                          [](const QString&) { return QByteArray(CurlMulti::maxBodySize + 1, 'a'); });
    // Answers with its own path, so a test can pick an unused path and look up the headers of just
    // its own request.
    m_server.setGenerator(QStringLiteral("/echo/"), [](const QString& path) { return path.toUtf8(); });
}

QString TestDownload::resolve(QString url) const
{
    // The rows name the ports by placeholder, since both are picked at run time. The URL is taken
    // by value because replace changes it in place; a text without placeholders comes back as it
    // was.
    return url.replace(QLatin1String("%PORT%"), QString::number(m_server.port()))
        .replace(QLatin1String("%CLOSED%"), QString::number(m_closedPort));
}

void TestDownload::bodyArrivesByteForByte_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("all byte values with NUL, 0x89 and 0x1A") << "/bytes" << everyByteValue();
    QTest::newRow("bare PNG signature") << "/signature" << QByteArray("\x89PNG\r\n\x1a\n", 8);
    QTest::newRow("several MiB of random bytes") << "/random" << randomBytes(3 * 1024 * 1024 + 17, 4711);
    // An answer without a body is a success: HTMLComplete comes with no bytes, and HTMLError stays
    // away.
    QTest::newRow("empty body is a document") << "/empty" << QByteArray("");
    QTest::newRow("trickled in small pieces") << "/trickle" << everyByteValue();
    QTest::newRow("answer after a delay") << "/late" << everyByteValue();
}

void TestDownload::bodyArrivesByteForByte()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, expected);
    Outcome outcome;
    Download download;
    record(download, outcome);
    download.setHTML(m_server.url(path));
    QCOMPARE(outcome.events(), 0); // never inside the assignment
    QTRY_COMPARE_WITH_TIMEOUT(outcome.events(), 1, waitMs);
    // One event has come by now; waiting on shows that no second one follows.
    settle();
    QCOMPARE(outcome.events(), 1);
    QCOMPARE(outcome.completes.size(), 1);
    QCOMPARE(outcome.completes.first().size(), expected.size());
    QVERIFY(outcome.completes.first() == expected);
    // The element keeps the body after the signal, so a caller may also read it later through
    // data().
    QVERIFY(download.data() == expected);
    // The announced length is reserved as it stands: a tile waiting to be stored holds no spare memory.
    if (expected.size() <= 1024 * 1024)
        QCOMPARE(download.data().capacity(), expected.size());
    QCOMPARE(download.url(), m_server.url(path));
}

void TestDownload::failedTransferGivesHtmlError_data()
{
    // The rows cover HTTP error answers, a refused connection, redirects that are not followed to
    // a good end, bodies cut short, and URLs that cannot be fetched at all. The outcome has to be
    // the same for them: one HTMLError and a text in lastError.
    QTest::addColumn<QString>("url");
    QTest::newRow("404") << "http://127.0.0.1:%PORT%/status404";
    QTest::newRow("500") << "http://127.0.0.1:%PORT%/status500";
    QTest::newRow("503") << "http://127.0.0.1:%PORT%/status503";
    QTest::newRow("no route") << "http://127.0.0.1:%PORT%/nothing/here.png";
    QTest::newRow("refused connection") << "http://127.0.0.1:%CLOSED%/0/0/0.png";
    QTest::newRow("redirect to file") << "http://127.0.0.1:%PORT%/to-file";
    QTest::newRow("redirect to gopher") << "http://127.0.0.1:%PORT%/to-gopher";
    QTest::newRow("redirect to an error") << "http://127.0.0.1:%PORT%/to-missing";
    QTest::newRow("redirect loop") << "http://127.0.0.1:%PORT%/loop";
    // /hop6 needs six redirects; five in a row are accepted in the test for followed redirects.
    QTest::newRow("six redirects") << "http://127.0.0.1:%PORT%/hop6";
    QTest::newRow("redirect without location") << "http://127.0.0.1:%PORT%/no-location";
    QTest::newRow("closed in mid-body") << "http://127.0.0.1:%PORT%/mid-body";
    QTest::newRow("shorter than announced") << "http://127.0.0.1:%PORT%/lie";
    QTest::newRow("file scheme") << "file:///etc/hostname";
    QTest::newRow("gopher scheme") << "gopher://127.0.0.1:%PORT%/1";
    QTest::newRow("no scheme known") << "tile://127.0.0.1/0/0/0.png";
    QTest::newRow("malformed") << "http://[::1";
}

void TestDownload::failedTransferGivesHtmlError()
{
    QFETCH(QString, url);
    Outcome outcome;
    Download download;
    record(download, outcome);
    download.setHTML(resolve(url));
    // Even a URL that cannot start a transfer, such as the malformed one, has to report through
    // the event loop, so a caller can finish its own work before the error reaches it.
    QCOMPARE(outcome.events(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.events(), 1, waitMs);
    settle();
    QCOMPARE(outcome.errors, 1);
    QCOMPARE(outcome.completes.size(), 0);
    QVERIFY(!download.lastError().isEmpty());
}

void TestDownload::redirectIsFollowed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("finalPath");
    QTest::newRow("301 to another path") << "/moved"
                                         << "/bytes";
    QTest::newRow("302 to another path") << "/found"
                                         << "/random";
    QTest::newRow("five redirects in a row") << "/hop5"
                                             << "/bytes";
}

void TestDownload::redirectIsFollowed()
{
    QFETCH(QString, path);
    QFETCH(QString, finalPath);
    // The final path stands for the body here; the 3 MiB one is made anew from the size and seed
    // used in initTestCase.
    const QByteArray expected =
        finalPath == QStringLiteral("/bytes") ? everyByteValue() : randomBytes(3 * 1024 * 1024 + 17, 4711);
    Outcome outcome;
    Download download;
    record(download, outcome);
    download.setHTML(m_server.url(path));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.events(), 1, waitMs);
    QCOMPARE(outcome.completes.size(), 1);
    QVERIFY(outcome.completes.first() == expected);
    // Looked up under the final path: the request that follows the redirect must carry the
    // User-Agent as well.
    QCOMPARE(m_server.lastRequestHeader(finalPath, "user-agent"), QByteArray("Orvanto/1.0.0"));
}

void TestDownload::bodySizeIsCapped_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("completes");
    QTest::newRow("exactly the cap") << "/cap-exact" << true;
    QTest::newRow("one byte over the cap") << "/cap-over" << false;
    // A chunked body announces no length, so the cap has to take effect while the data comes in.
    QTest::newRow("endless chunked body") << "/endless" << false;
}

void TestDownload::bodySizeIsCapped()
{
    QFETCH(QString, path);
    QFETCH(bool, completes);
    Outcome outcome;
    {
        // The element is gone before the checks; the recorded body outlives it because outcome
        // holds a QByteArray of its own.
        Download download;
        record(download, outcome);
        download.setHTML(m_server.url(path));
        // Longer than waitMs, as bodies up to the full cap are transferred here.
        QTRY_COMPARE_WITH_TIMEOUT(outcome.events(), 1, 60000);
    }
    QCOMPARE(outcome.completes.size(), completes ? 1 : 0);
    if (completes)
        QCOMPARE(outcome.completes.first().size(), CurlMulti::maxBodySize);
    outcome.completes.clear();
    // The receive buffer itself never grew past the cap, whatever the server sent.
    QVERIFY(CurlMulti::instance().peakBodyCapacity() <= CurlMulti::maxBodySize);
}

// The bodies of all running transfers together stay under a limit: a transfer whose body would pass
// it fails, the other goes on whole, and a later transfer has the room again.
void TestDownload::bodiesHeldAtOnceAreCapped()
{
    HttpServer server;
    QVERIFY(server.listen());
    HttpServer::Route slow; // both bodies grow at once
    // 700 KiB each against a limit of 1024 KiB: one body fits, two need 1400 KiB and do not. At
    // 400 KiB a second a whole body takes about 1.75 s, so the two transfers overlap.
    slow.body = randomBytes(700 * 1024, 4711);
    slow.behaviour = HttpServer::Behaviour::Trickle;
    slow.trickleBytesPerSecond = 400 * 1024;
    server.setRoute(QStringLiteral("/slow/"), slow);
    // The limit belongs to the shared instance and is put back below; otherwise the tests that
    // follow would run under it.
    CurlMulti::instance().setHeldBodiesLimit(1024 * 1024);
    Outcome first;
    Outcome second;
    qsizetype heldWhenBothEnded = 0;
    {
        Download a;
        Download b;
        record(a, first);
        record(b, second);
        a.setHTML(server.url(QStringLiteral("/slow/a.png")));
        b.setHTML(server.url(QStringLiteral("/slow/b.png")));
        QTRY_COMPARE_WITH_TIMEOUT(first.events() + second.events(), 2, waitMs);
        // Read while both elements still exist and one of them holds its finished body. The 0
        // expected below thus shows that bodies count while their transfer runs and not after they
        // have been handed over.
        heldWhenBothEnded = CurlMulti::instance().heldBodyBytes();
        QCOMPARE(first.errors + second.errors, 1);
        // Which of the two fails is left open: the test takes the one with an error and expects
        // the body of the other one whole.
        const Download& failed = first.errors ? a : b;
        QVERIFY2(failed.lastError().contains(QStringLiteral("bodies of the running transfers")),
                 qPrintable(failed.lastError()));
        QCOMPARE((first.errors ? second : first).completes.value(0), slow.body);
    }
    QCOMPARE(heldWhenBothEnded, qsizetype(0));
    QCOMPARE(CurlMulti::instance().heldBodyBytes(), qsizetype(0));
    CurlMulti::instance().setHeldBodiesLimit(CurlMulti::defaultHeldBodiesLimit);
    Outcome later;
    Download c;
    record(c, later);
    c.setHTML(server.url(QStringLiteral("/slow/c.png")));
    QTRY_COMPARE_WITH_TIMEOUT(later.completes.size(), 1, waitMs);
}

void TestDownload::requestCarriesUserAgentAndNoCacheHeaders()
{
    Outcome outcome;
    Download download;
    record(download, outcome);
    download.setHTML(m_server.url(QStringLiteral("/echo/ua.png")));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.events(), 1, waitMs);
    const HttpServer::Headers headers = m_server.lastRequestHeaders(QStringLiteral("/echo/ua.png"));
    QCOMPARE(headers.value("user-agent"), QByteArray("Orvanto/1.0.0"));
    QVERIFY(!headers.contains("cache-control"));
    QVERIFY(!headers.contains("pragma"));
}

void TestDownload::answerHeadersReachTheElement_data()
{
    // The table covers two things at once: how Retry-After is read, and how a contact becomes part
    // of the User-Agent.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter"); // sent when not empty
    QTest::addColumn<qint64>("minRetry");       // -1: nullopt expected
    QTest::addColumn<qint64>("maxRetry");
    QTest::addColumn<QString>("contact"); // given to userAgentFor
    QTest::addColumn<QByteArray>("userAgent");
    // Taken when the table is built, while the rows run later. The row with a date 600 s ahead
    // therefore accepts 500 to 600 s and not exactly 600.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QTest::newRow("503, Retry-After in seconds")
        << 503 << QByteArray("120") << qint64(120) << qint64(120) << QString() << QByteArray("Orvanto/1.0.0");
    // The date is read against the clock at the answer's arrival, a moment after now.
    QTest::newRow("429, Retry-After as an HTTP date")
        << 429 << httpDate(now + 600) << qint64(500) << qint64(600) << QString()
        << QByteArray("Orvanto/1.0.0");
    // A date in the past means that no wait is left: the result is 0, not a negative number and
    // not nullopt.
    QTest::newRow("503, Retry-After date gone by")
        << 503 << httpDate(now - 600) << qint64(0) << qint64(0) << QString() << QByteArray("Orvanto/1.0.0");
    // A value that is neither a number nor a date is treated as if the header had not been sent.
    QTest::newRow("503, Retry-After garbage") << 503 << QByteArray("soon\x01\xff") << qint64(-1) << qint64(-1)
                                              << QString() << QByteArray("Orvanto/1.0.0");
    QTest::newRow("503, no Retry-After")
        << 503 << QByteArray() << qint64(-1) << qint64(-1) << QString() << QByteArray("Orvanto/1.0.0");
    QTest::newRow("200, User-Agent with a contact")
        << 200 << QByteArray() << qint64(-1) << qint64(-1) << QStringLiteral("tiles@example.org")
        << QByteArray("Orvanto/1.0.0 (+tiles@example.org)");
    // Line breaks, the tab, the parentheses and the leading blank are taken out, so a contact can
    // neither start a header line of its own nor close the comment in the User-Agent early.
    QTest::newRow("404, contact with line breaks and parentheses")
        << 404 << QByteArray() << qint64(-1) << qint64(-1) << QStringLiteral(" ops\r\nX-Injected: (1)\t")
        << QByteArray("Orvanto/1.0.0 (+opsX-Injected: 1)");
    // Nothing is left of this contact once the line breaks are gone, so no empty parentheses are
    // sent.
    QTest::newRow("200, empty contact") << 200 << QByteArray() << qint64(-1) << qint64(-1)
                                        << QStringLiteral("\r\n") << QByteArray("Orvanto/1.0.0");
}

// Retry-After, the status and the protocol of an answer; the User-Agent the server received.
void TestDownload::answerHeadersReachTheElement()
{
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(qint64, minRetry);
    QFETCH(qint64, maxRetry);
    QFETCH(QString, contact);
    QFETCH(QByteArray, userAgent);
    // Made from the row's name without its blanks, so each row has a route and recorded headers of
    // its own.
    const QString path =
        QStringLiteral("/answer/%1.png").arg(QLatin1String(QTest::currentDataTag())).remove(u' ');
    HttpServer::Route route;
    route.status = status;
    route.body = "tile";
    if (!retryAfter.isEmpty())
        route.headers.append({QByteArray("Retry-After"), retryAfter});
    m_server.setRoute(path, route);
    // The User-Agent is set for the whole process and taken over when setHTML starts the transfer,
    // so it has to be set before.
    CurlMulti::setUserAgent(userAgentFor(contact));
    Outcome outcome;
    Download download;
    record(download, outcome);
    download.setHTML(m_server.url(path));
    CurlMulti::setUserAgent({}); // the transfer took its own copy
    QTRY_COMPARE_WITH_TIMEOUT(outcome.events(), 1, waitMs);
    QCOMPARE(outcome.errors, status == 200 ? 0 : 1);
    QVERIFY(download.wasHttp());
    QCOMPARE(download.lastStatus(), status);
    // A negative minimum stands for no value; 0 cannot, since it is the answer to a date gone by.
    if (minRetry < 0) {
        QCOMPARE(download.retryAfterSeconds(), std::nullopt);
    } else {
        // Checked before the value is read, as dereferencing an empty optional is undefined.
        QVERIFY(download.retryAfterSeconds().has_value());
        QVERIFY2(*download.retryAfterSeconds() >= minRetry && *download.retryAfterSeconds() <= maxRetry,
                 QByteArray::number(*download.retryAfterSeconds()).constData());
    }
    const HttpServer::Headers headers = m_server.lastRequestHeaders(path);
    QCOMPARE(headers.value("user-agent"), userAgent);
    QVERIFY(!headers.contains("x-injected"));
    // A later transfer has the default again.
    download.setHTML(m_server.url(QStringLiteral("/echo/after-agent.png")));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.events(), 2, waitMs);
    QCOMPARE(m_server.lastRequestHeader(QStringLiteral("/echo/after-agent.png"), "user-agent"),
             QByteArray("Orvanto/1.0.0"));
    // The same element is used a second time: the status and the wait of the first answer must not
    // linger.
    QCOMPARE(download.lastStatus(), 200);
    QCOMPARE(download.retryAfterSeconds(), std::nullopt);
}

void TestDownload::conditionTravelsAsItsHeader_data()
{
    QTest::addColumn<qint64>("modifiedSince"); // 0: none
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("ifNoneMatch"); // as the server received them
    QTest::addColumn<QByteArray>("ifModifiedSince");
    // 1600000000 is the time in seconds since 1970, which goes out as an HTTP date in GMT.
    QTest::newRow("time only") << qint64(1600000000) << QByteArray() << QByteArray()
                               << QByteArray("Sun, 13 Sep 2020 12:26:40 GMT");
    // With both given, the ETag is sent and the time is left out.
    QTest::newRow("ETag wins over the time")
        << qint64(1600000000) << QByteArray("\"abc\"") << QByteArray("\"abc\"") << QByteArray();
    QTest::newRow("weak ETag") << qint64(0) << QByteArray("W/\"1-2\"") << QByteArray("W/\"1-2\"")
                               << QByteArray();
    // The ETag is refused whole and not cut at the line break; the time then takes its place.
    QTest::newRow("ETag with a line break is not sent")
        << qint64(1600000000) << QByteArray("\"a\"\r\nX-Injected: 1") << QByteArray()
        << QByteArray("Sun, 13 Sep 2020 12:26:40 GMT");
    // The length of 5 keeps the NUL inside the ETag. No time is given to fall back on, so the
    // request goes out without a condition.
    QTest::newRow("ETag with a NUL is not sent")
        << qint64(0) << QByteArray("\"a\0b\"", 5) << QByteArray() << QByteArray();
    QTest::newRow("none") << qint64(0) << QByteArray() << QByteArray() << QByteArray();
}

// The condition goes out as one header; an answer 304 to it is HTMLNotModified and carries what the
// server said about keeping the tile.
void TestDownload::conditionTravelsAsItsHeader()
{
    QFETCH(qint64, modifiedSince);
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, ifNoneMatch);
    QFETCH(QByteArray, ifModifiedSince);
    const QString path =
        QStringLiteral("/condition/%1.png").arg(QLatin1String(QTest::currentDataTag())).remove(u' ');
    HttpServer::Route route;
    route.body = "tile";
    route.headers = {{"Cache-Control", "max-age=600"}, {"ETag", "\"new\""}};
    // Decides by the request's headers: 304 without a body if a condition came, otherwise the
    // route's 200 with the tile. The server does not compare the values; the test does that from
    // the recorded headers.
    route.respond = [](const QString&, const HttpServer::Headers& request, HttpServer::Route& answer) {
        if (request.contains("if-none-match") || request.contains("if-modified-since")) {
            answer.status = 304;
            answer.body.clear();
        }
    };
    m_server.setRoute(path, route);
    Download download;
    int notModified = 0;
    Outcome outcome;
    record(download, outcome);
    connect(&download, &Download::HTMLNotModified, [&notModified] { ++notModified; });
    // Has to come before setHTML, which builds the request. A time of 0 in the row is passed on as
    // no time at all.
    download.setCondition({modifiedSince > 0 ? std::optional<qint64>(modifiedSince) : std::nullopt, etag});
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    download.setHTML(m_server.url(path));
    // A 304 raises HTMLNotModified and neither of the recorded signals, so the two counts are
    // added.
    QTRY_COMPARE_WITH_TIMEOUT(outcome.events() + notModified, 1, waitMs);
    const HttpServer::Headers headers = m_server.lastRequestHeaders(path);
    QCOMPARE(headers.value("if-none-match"), ifNoneMatch);
    QCOMPARE(headers.value("if-modified-since"), ifModifiedSince);
    QVERIFY(!headers.contains("x-injected"));
    // Judged by what should reach the server and not by what was given: the ETag with a NUL leaves
    // no condition, so a plain 200 is expected there.
    const bool conditional = !ifNoneMatch.isEmpty() || !ifModifiedSince.isEmpty();
    QCOMPARE(notModified, conditional ? 1 : 0);
    QCOMPARE(download.lastStatus(), conditional ? 304 : 200);
    QCOMPARE(download.validity().etag, QByteArray("\"new\""));
    QVERIFY(download.validity().freshUntil.has_value());
    // max-age=600 counts from the arrival of the answer. That moment lies between before and the
    // time of this check, so freshUntil has to lie between those two plus 600 s.
    QVERIFY(*download.validity().freshUntil >= before + 600);
    QVERIFY(*download.validity().freshUntil <= QDateTime::currentSecsSinceEpoch() + 600);
}

void TestDownload::ftpFileArrivesUnchanged_data()
{
    QTest::addColumn<FtpServer::Behaviour>("behaviour");
    QTest::newRow("answers as asked") << FtpServer::Behaviour::Normal;
    // On the reused connection the answer to EPSV is there as soon as it is sent.
    QTest::newRow("answer to EPSV waiting ahead") << FtpServer::Behaviour::AnswerEpsvAhead;
}

// Files fetched one after another over the one connection, the last one missing.
void TestDownload::ftpFileArrivesUnchanged()
{
    QFETCH(FtpServer::Behaviour, behaviour);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray tile = everyByteValue() + randomBytes(100000, 4711);
    const QByteArray nextTile = randomBytes(5000, 815);
    // 11.png and 13.png are written and 12.png is not, so fetching it later gives the error.
    for (const auto& [name, content] : {std::pair{"11.png", tile}, std::pair{"13.png", nextTile}}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    FtpServer ftp;
    START_FTP_SERVER(ftp, dir.path(), behaviour);

    // The second tile reuses the connection; a missing file still ends as an error.
    const std::pair<const char*, QByteArray> fetches[] = {
        {"/11.png", tile}, {"/13.png", nextTile}, {"/12.png", {}}};
    for (const auto& [path, expected] : fetches) {
        Outcome found;
        // A new element for each file: the connection is kept by CurlMulti and not by the element,
        // so the next fetch can still use it.
        Download download;
        record(download, found);
        download.setHTML(ftp.url(QLatin1String(path)));
        QTRY_COMPARE_WITH_TIMEOUT(found.events(), 1, waitMs);
        // An empty expectation marks the missing file.
        if (expected.isEmpty()) {
            QCOMPARE(found.errors, 1);
        } else {
            QCOMPARE(found.completes.size(), 1);
            QVERIFY(found.completes.first() == expected);
        }
        // An FTP reply code is no HTTP status, and FTP says nothing about keeping a tile.
        QVERIFY(!download.wasHttp());
        QCOMPARE(download.lastStatus(), 0);
        QCOMPARE(download.retryAfterSeconds(), std::nullopt);
        QVERIFY(download.validity() == TileValidity());
    }
}

// A folder holding 11.png.
static void writeFtpFolder(const QTemporaryDir& dir)
{
    QFile file(dir.filePath(QStringLiteral("11.png")));
    // qFatal ends the program here, since a QVERIFY would leave this helper alone and let the test
    // go on without its file.
    if (!file.open(QIODevice::WriteOnly) || file.write(everyByteValue()) <= 0)
        qFatal("cannot write %s", qPrintable(file.fileName()));
}

void TestDownload::withheldFinalReplyEndsAtTheTimeOut_data()
{
    // With the redirect a transfer begins as HTTP and turns into FTP on the way, so the time-out
    // has to hold for that case too.
    QTest::addColumn<bool>("redirected");
    QTest::newRow("ftp URL") << false;
    QTest::newRow("HTTP redirect to it") << true;
}

// The server sends the data but never "226": libcurl's wait for it, which holds the event loop,
// ends with the time-out instead of after a minute.
void TestDownload::withheldFinalReplyEndsAtTheTimeOut()
{
    QFETCH(bool, redirected);
    QTemporaryDir dir;
    writeFtpFolder(dir);
    FtpServer ftp;
    START_FTP_SERVER(ftp, dir.path(), FtpServer::Behaviour::WithholdFinalReply);
    // Set here and not in initTestCase, because the address of the FTP server is known just now.
    m_server.setRedirect(QStringLiteral("/to-withholding-ftp"),
                         ftp.url(QStringLiteral("/11.png")).toLatin1());

    Outcome outcome;
    Download download;
    record(download, outcome);
    // Has to be set before setHTML; it is what ends the wait for the reply that does not come.
    download.setTimeoutMs(1000);
    QElapsedTimer clock;
    clock.start();
    download.setHTML(redirected ? m_server.url(QStringLiteral("/to-withholding-ftp"))
                                : ftp.url(QStringLiteral("/11.png")));
    // The wait holds the event loop, so only the clock can tell: unbounded it lasts 60 s.
    QTRY_COMPARE_WITH_TIMEOUT(outcome.events(), 1, 90000);
    // 15 s leaves a slow machine room beyond the time-out of 1 s and is still far from the
    // unbounded wait.
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    // Without the final reply the transfer counts as failed, even though the server has sent the
    // data.
    QCOMPARE(outcome.errors, 1);
    QCOMPARE(download.lastFailure(), Download::Failure::TimedOut);
    QVERIFY2(!download.lastError().isEmpty(), qPrintable(download.lastError()));
}

// The server neither answers QUIT nor closes: the end of the multi handle does not wait for it.
void TestDownload::shutdownAwaitsNoAnswerToQuit()
{
    QTemporaryDir dir;
    writeFtpFolder(dir);
    FtpServer ftp;
    START_FTP_SERVER(ftp, dir.path(), FtpServer::Behaviour::IgnoreQuit);
    Outcome outcome;
    Download download;
    record(download, outcome);
    download.setTimeoutMs(5000);
    // The transfer has to finish first: the connection it leaves open is what shutdown then has to
    // close.
    download.setHTML(ftp.url(QStringLiteral("/11.png")));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.events(), 1, waitMs);
    QCOMPARE(outcome.completes.size(), 1); // its connection stays in the pool
    QElapsedTimer clock;
    clock.start();
    CurlMulti::shutdown();
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed()))); // unbounded: 120 s
}

void TestDownload::abandonedTransferRaisesNothing_data()
{
    // The two flags give four cases: the transfer is ended by abandon() or by the destructor, and
    // either after its request has reached the server or straight after setHTML.
    QTest::addColumn<bool>("destroy");
    QTest::addColumn<bool>("waitForRequest");
    QTest::newRow("abandoned while the server hangs") << false << true;
    QTest::newRow("destroyed while the server hangs") << true << true;
    QTest::newRow("abandoned right after the assignment") << false << false;
    QTest::newRow("destroyed right after the assignment") << true << false;
}

void TestDownload::abandonedTransferRaisesNothing()
{
    QFETCH(bool, destroy);
    QFETCH(bool, waitForRequest);
    // The rows share /hang/, so the hits start from zero here; earlier ones would spoil the wait
    // for exactly 1.
    m_server.resetCounters();
    Outcome outcome;
    // Held by pointer, so that a row can destroy the element in the middle of the test.
    auto download = std::make_unique<Download>();
    record(*download, outcome);
    download->setHTML(m_server.url(QStringLiteral("/hang/1.png")));
    if (waitForRequest)
        QTRY_COMPARE_WITH_TIMEOUT(m_server.routeHits(QStringLiteral("/hang/")), 1, waitMs);
    if (destroy)
        download.reset();
    else
        download->abandon();
    if (download)
        QVERIFY(!download->isRunning());
    // Abandoning closes the connection at once; the server sees it go.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.pendingAnswerCount(), 0, waitMs);
    // In the rows without a wait the pending count may be 0 from the start, so this is what gives
    // a stray event the time to show up.
    settle();
    QCOMPARE(outcome.events(), 0);
    // The shared instance must have let go of the transfer as well, not just the element.
    QCOMPARE(CurlMulti::instance().runningCount(), 0);
}

void TestDownload::newUrlReplacesRunningTransfer()
{
    Outcome outcome;
    Download download;
    record(download, outcome);
    // This URL gets no answer. The next assignment drops its transfer without an event, so one
    // event comes in total and it carries the second body.
    download.setHTML(m_server.url(QStringLiteral("/hang/2.png")));
    download.setHTML(m_server.url(QStringLiteral("/bytes")));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.events(), 1, waitMs);
    settle();
    QCOMPARE(outcome.events(), 1);
    QVERIFY(outcome.completes.value(0) == everyByteValue());
    QCOMPARE(CurlMulti::instance().runningCount(), 0);
}

void TestDownload::elementMayUnloadItselfInItsHandler()
{
    // The receiver disconnects and deletes the element inside its own events.
    for (const char* path : {"/bytes", "/status404"}) {
        // QPointer turns null when the element is deleted, which is what the wait below looks for.
        QPointer<Download> download = new Download;
        int events = 0;
        // Deletes the sender while it is raising its signal, so Download and CurlMulti must not
        // touch the element once an event has been raised. Disconnecting comes first, as it needs
        // the living element.
        auto unload = [&] {
            ++events;
            download->disconnect();
            delete download.data();
        };
        connect(download, &Download::HTMLComplete, unload);
        connect(download, &Download::HTMLError, unload);
        download->setHTML(m_server.url(QLatin1String(path)));
        QTRY_VERIFY_WITH_TIMEOUT(download.isNull(), waitMs);
        // Leaves time for late work on the deleted element, which would otherwise go unnoticed.
        settle();
        QCOMPARE(events, 1);
    }
}

void TestDownload::manyElementsCompleteAndReuseConnections()
{
    constexpr int elements = 20;
    constexpr int rounds = 3;
    // A server of its own, so that the request and connection counts hold this test's traffic
    // alone.
    HttpServer server;
    QVERIFY(server.listen());
    server.setGenerator(QStringLiteral("/tiles/"),
                        [](const QString& path) { return (QStringLiteral("tile ") + path).toUtf8(); });

    std::vector<std::unique_ptr<Download>> downloads;
    // Made at full size at once: record keeps references to the entries, which a growing vector
    // would move.
    std::vector<Outcome> outcomes(elements);
    for (int i = 0; i < elements; ++i) {
        downloads.push_back(std::make_unique<Download>());
        record(*downloads.back(), outcomes[i]);
    }
    // A round begins when the one before has completed for all elements, so their connections are
    // free to be used again.
    for (int round = 1; round <= rounds; ++round) {
        for (int i = 0; i < elements; ++i)
            downloads[i]->setHTML(server.url(QStringLiteral("/tiles/%1/%2.png").arg(round).arg(i)));
        for (int i = 0; i < elements; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(outcomes[i].events(), round, waitMs);
    }
    for (int i = 0; i < elements; ++i) {
        QCOMPARE(outcomes[i].errors, 0);
        // The body names its path, so a result delivered to the wrong element or in the wrong
        // round shows up.
        for (int round = 1; round <= rounds; ++round)
            QCOMPARE(outcomes[i].completes.value(round - 1),
                     QStringLiteral("tile /tiles/%1/%2.png").arg(round).arg(i).toUtf8());
    }
    QCOMPARE(server.requestCount(), elements * rounds);
    // 20 elements and 3 rounds make 60 requests over at most 20 connections; without reuse there
    // would be 60.
    QVERIFY2(server.connectionCount() <= elements, qPrintable(QString::number(server.connectionCount())));
}

void TestDownload::errorAnswersKeepTheirConnection()
{
    HttpServer server;
    QVERIFY(server.listen());
    server.setBody(QStringLiteral("/ok.png"), "ok");
    server.setBody(QStringLiteral("/gone.png"), "gone", 404);
    server.setBody(QStringLiteral("/fail.png"), "fail", 500);
    Outcome outcome;
    Download download;
    record(download, outcome);
    int expected = 0;
    // The errors stand between successes, so a connection closed after the 404 or the 500 would
    // bring the connection count above 1.
    for (const char* path : {"/ok.png", "/gone.png", "/ok.png", "/fail.png", "/ok.png"}) {
        download.setHTML(server.url(QLatin1String(path)));
        // outcome collects over the whole loop, so the count to wait for grows with each path; the
        // next request starts after the answer to the last one.
        ++expected;
        QTRY_COMPARE_WITH_TIMEOUT(outcome.events(), expected, waitMs);
    }
    QCOMPARE(outcome.completes.size(), 3);
    QCOMPARE(outcome.errors, 2);
    QCOMPARE(server.requestCount(), 5);
    QCOMPARE(server.connectionCount(), 1);
}

void TestDownload::emptyAssignmentStartsNothing()
{
    // Clears what earlier tests left, so the 0 requests checked below speak for this one.
    m_server.resetCounters();
    Outcome outcome;
    Download download;
    record(download, outcome);
    // An empty URL is not a failed transfer: the element stays idle and raises no error either.
    download.setHTML(QString());
    QVERIFY(!download.isRunning());
    settle();
    QCOMPARE(outcome.events(), 0);
    QCOMPARE(m_server.requestCount(), 0);
}

void TestDownload::shutdownDropsRunningTransfers()
{
    Outcome outcome;
    Download download;
    record(download, outcome);
    download.setHTML(m_server.url(QStringLiteral("/hang/3.png")));
    QTRY_VERIFY_WITH_TIMEOUT(m_server.routeHits(QStringLiteral("/hang/")) > 0, waitMs);
    // Ends the running transfer without an event: the server sees the connection go, while the
    // element stays silent and can be used again.
    CurlMulti::shutdown();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.pendingAnswerCount(), 0, waitMs);
    settle();
    QCOMPARE(outcome.events(), 0);

    // A later transfer brings the multi handle back.
    download.setHTML(m_server.url(QStringLiteral("/bytes")));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.events(), 1, waitMs);
    QCOMPARE(outcome.completes.size(), 1);
}

// The QCoreApplication made here provides the event loop through which the signals arrive.
QTEST_GUILESS_MAIN(TestDownload)
#include "test_download.moc"
