// The real program against servers in trouble: it waits as long as a server asks, tries a transient
// failure again after a back-off, leaves a sick server alone for a while, and still stores every tile.
#include "support/FormFixture.h"
#include "support/ProgramRun.h"
#include "support/TileImages.h"
#include "tools/httpserver/HttpServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QtTest>

#include <memory>

namespace {

// The times requests arrived, on the server's clock, by path.
struct Arrivals {
    // Started once and never reset, so only differences between noted times matter, not the values
    // themselves.
    QElapsedTimer clock;
    QHash<QString, QList<qint64>> byPath;
    // Keeps the arrival order across all paths, for tests that look at gaps or count requests
    // whatever the tile.
    QList<qint64> all;

    Arrivals() { clock.start(); }
    // Handlers call this before they count, so the current request is included: the first one sees
    // a size of 1.
    qint64 note(const QString& path)
    {
        const qint64 now = clock.elapsed();
        byPath[path] << now;
        all << now;
        return now;
    }
};

// A route of tiles whose answers respond() may change.
HttpServer::Route tileRoute()
{
    HttpServer::Route route;
    route.generator = [](const QString& path) { return tileImage(path); };
    route.contentType = "image/png";
    return route;
}

// Makes answer the fault named: "429", "429 1" (Retry-After: 1), "429 date" (Retry-After two seconds
// ahead as an HTTP date), "503 …" alike, "500", "404", "reset" (cut mid-body) or "hang".
void applyFault(const QString& fault, HttpServer::Route& answer)
{
    const QStringList words = fault.split(u' ');
    // A cut or hanging answer keeps its status and image; only the way it is delivered changes.
    if (words.first() == u"reset") {
        answer.behaviour = HttpServer::Behaviour::CloseMidBody;
        return;
    }
    if (words.first() == u"hang") {
        answer.behaviour = HttpServer::Behaviour::Hang;
        return;
    }
    answer.status = words.first().toInt();
    // The generator is cleared so that the error goes out with the short text and not with a tile.
    answer.generator = nullptr;
    answer.body = "trouble\n";
    answer.contentType = "text/plain";
    if (words.size() < 2)
        return;
    QByteArray retryAfter = words.at(1).toLatin1();
    // HTTP dates need English day and month names in GMT, hence the C locale and UTC. The format
    // drops fractions of a second: at 12:00:00.900 the header says 12:00:02, which is 1.1 s ahead.
    if (retryAfter == "date")
        retryAfter = QLocale::c()
                         .toString(QDateTime::currentDateTimeUtc().addSecs(2),
                                   QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
                         .toLatin1() +
                     " GMT";
    answer.headers.append({"Retry-After", retryAfter});
}

QByteArray iniWith(const QByteArray& settings, const QStringList& servers)
{
    // Settings are inserted as they are, so each must end with a line break or the section header
    // would be glued to it. The servers are all standard ones and share the type osm, so any of
    // them can serve the list.
    QByteArray ini = "[SETTINGS]\nSTime=1\n" + settings + "[SERVERLIST]\n";
    for (const QString& url : servers)
        ini += "0|0|" + url.toUtf8() + "|osm|\n";
    return ini;
}

QByteArray tileList(int count)
{
    QByteArray list;
    // The tiles differ only in y, from 0 to count - 1, which is also how storedTiles() looks for
    // them.
    for (int y = 0; y < count; ++y)
        list += "osm 6 1 " + QByteArray::number(y) + '\n';
    return list;
}

// Runs the program with -x1 to its end without a display; its log is on standard error.
ProgramFolder::Outcome runList(const ProgramFolder& folder, const QByteArray& ini, const QByteArray& list,
                               int timeoutMs = 60000)
{
    // Both files have to be in place before the start, as the program gets its servers and its
    // work from them.
    writeFile(folder.path(QStringLiteral("orvanto.INI")), ini);
    writeFile(folder.path(QStringLiteral("gettiles")), list);
    // With exec the program replaces the shell, so the exit code and a stop at the time-out
    // concern the program itself.
    return folder.runCommand("exec ./orvanto -x1\n", ProgramFolder::headlessEnvironment(), timeoutMs);
}

int storedTiles(const ProgramFolder& folder, int count)
{
    int stored = 0;
    // Only the presence of the file is counted, not its content.
    for (int y = 0; y < count; ++y)
        stored += QFileInfo(folder.path(QStringLiteral("osm/osm/6/1/%1.png").arg(y))).isFile() ? 1 : 0;
    return stored;
}

} // namespace

// The program runs as a separate process in its own folder, so the tests judge it from outside:
// exit code, stored files, standard error and what the server saw.
class TestPoliteFetching : public QObject {
    Q_OBJECT

private slots:
    void troubledAnswerIsRetried_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("faulty"); // the tile's first answers that are faulty
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QByteArray>("logged");
        QTest::addColumn<int>("lastGapMs"); // at least this long between the last two requests

        const QByteArray none;
        QTest::newRow("429 with Retry-After 1")
            << "429 1" << 1 << none << 2 << true
            << QByteArray("Server bittet um Pause (HTTP 429): keine Anfrage für 1 s") << 1000;
        // Because the date is cut to whole seconds, the pause asked for lies between 1 and 2 s, so
        // only 1000 ms can be demanded.
        QTest::newRow("429 with an HTTP date") << "429 date" << 1 << none << 2 << true
                                               << QByteArray("Server bittet um Pause (HTTP 429)") << 1000;
        QTest::newRow("503 with Retry-After 1")
            << "503 1" << 1 << none << 2 << true
            << QByteArray("Server bittet um Pause (HTTP 503): keine Anfrage für 1 s") << 1000;
        // Without a time to wait, a 503 is an ordinary transient failure with a retry after 1 s,
        // whereas such a 429 pauses the whole entry for 30 s.
        QTest::newRow("503 without Retry-After")
            << "503" << 1 << none << 2 << true << QByteArray("1 - Wiederholung in 1 s: 0.png (HTTP 503)")
            << 1000;
        // The last gap is the second back-off, so 4 s is expected here and not the 1 s before the
        // first retry.
        QTest::newRow("500 twice: retried after 1 s, then 4 s")
            << "500" << 2 << none << 3 << true << QByteArray("1 - Wiederholung in 4 s: 0.png (HTTP 500)")
            << 4000;
        QTest::newRow("cut body") << "reset" << 1 << none << 2 << true
                                  << QByteArray("1 - Wiederholung in 1 s: 0.png (Antwort unvollständig)")
                                  << 1000;
        // The gap is the time-out plus the back-off of 1 s, so at least 1 s must have gone into
        // waiting for the answer.
        QTest::newRow("no answer within the time-out")
            << "hang" << 1 << none << 2 << true
            << QByteArray("1 - Wiederholung in 1 s: 0.png (Zeitüberschreitung)") << 2000;
        // Two retries are the default: the third failure ends the job, and a fourth request would
        // break the count.
        QTest::newRow("500 three times: the failure counts")
            << "500" << 3 << none << 3 << false << QByteArray("1 - Fehler 0.png") << 4000;
        QTest::newRow("Wiederholungen=0: no retry") << "503" << 1 << QByteArray("Wiederholungen=0\n") << 1
                                                    << false << QByteArray("1 - Fehler 0.png") << 0;
        QTest::newRow("Wiederholungen=1") << "503" << 2 << QByteArray("Wiederholungen=1\n") << 2 << false
                                          << QByteArray("1 - Fehler 0.png") << 1000;
        QTest::newRow("404 is no trouble: no retry")
            << "404" << 1 << none << 1 << false << QByteArray("1 - Fehler 0.png") << 0;
        // Answers of 429 do not use up the two normal retries, or the requests would stop at
        // three. They have a limit of their own, and the fifth one counts as the failure.
        QTest::newRow("429 five times: the failure counts")
            << "429 0" << 5 << none << 5 << false << QByteArray("1 - Fehler 0.png") << 0;
        // Waiting because the server asked for it is not a retry, so the tile is requested again
        // even with retries turned off.
        QTest::newRow("429 even without retries")
            << "429 1" << 1 << QByteArray("Wiederholungen=0\n") << 2 << true
            << QByteArray("Server bittet um Pause (HTTP 429)") << 1000;
    }

    void troubledAnswerIsRetried()
    {
        QFETCH(QString, fault);
        QFETCH(int, faulty);
        QFETCH(QByteArray, settings);
        QFETCH(int, requests);
        QFETCH(bool, stored);
        QFETCH(QByteArray, logged);
        QFETCH(int, lastGapMs);
        HttpServer http;
        QVERIFY(http.listen());
        auto arrivals = std::make_shared<Arrivals>();
        HttpServer::Route route = tileRoute();
        route.respond = [arrivals, fault, faulty](const QString& path, const HttpServer::Headers&,
                                                  HttpServer::Route& answer) {
            arrivals->note(path);
            // The request was noted just before, so faulty = 2 spoils the first and second answers
            // and leaves the third a good tile.
            if (arrivals->byPath.value(path).size() <= faulty)
                applyFault(fault, answer);
        };
        http.setRoute(QStringLiteral("/t/"), route);
        ProgramFolder folder;
        const ProgramFolder::Outcome run =
            runList(folder, iniWith(settings, {http.url(QStringLiteral("/t/"))}), "osm 6 1 0\n");
        QVERIFY2(run.ended, run.err.constData());
        // Exit code 3 tells the caller that a tile is missing although the run itself came to its
        // end.
        QCOMPARE(run.exitCode, stored ? 0 : 3);
        QCOMPARE(storedTiles(folder, 1), stored ? 1 : 0);
        const QList<qint64> times = arrivals->all;
        QCOMPARE(times.size(), requests);
        QVERIFY2(run.err.contains(logged), run.err.constData());
        // Rows with a single request have no gap to measure. The 50 ms allow for rounding and
        // timer jitter between the two processes.
        if (times.size() >= 2)
            QVERIFY2(times.last() - times.at(times.size() - 2) >= lastGapMs - 50,
                     qPrintable(QStringLiteral("%1 ms").arg(times.last() - times.at(times.size() - 2))));
        if (!stored) // the answer that counted is named for the caller
            QVERIFY(run.err.contains("Nicht gespeichert: osm 6/1/0 - " +
                                     http.url(QStringLiteral("/t/")).toUtf8()));
    }

    // A 429 that names no time pauses its entry for 30 s: the other entry takes the tiles at once.
    void pausedEntryHandsItsTilesToAnother()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setBody(QStringLiteral("/a/"), "slow down", 429, "text/plain");
        http.setRoute(QStringLiteral("/b/"), tileRoute());
        ProgramFolder folder;
        const ProgramFolder::Outcome run =
            runList(folder, iniWith({}, {http.url(QStringLiteral("/a/")), http.url(QStringLiteral("/b/"))}),
                    tileList(6));
        QVERIFY2(run.ended && run.exitCode == 0, run.err.constData());
        QCOMPARE(storedTiles(folder, 6), 6);
        // One hit means that the refused tile moved to the other entry too and that nothing came
        // back to this one before the end.
        QCOMPARE(http.routeHits(QStringLiteral("/a/")), 1);
        QVERIFY2(run.err.contains(http.url(QStringLiteral("/a/")).toUtf8() +
                                  " - Server bittet um Pause (HTTP 429): keine Anfrage für 30 s, bis "),
                 run.err.constData());
    }

    // An entry whose last five transfers failed transiently is paused; meanwhile the other entry
    // takes its jobs, those waiting for a retry on it included, and every tile is stored.
    void sickEntryIsLeftAloneWhileAnotherServes()
    {
        HttpServer http;
        QVERIFY(http.listen());
        http.setBody(QStringLiteral("/a/"), "broken", 500, "text/plain");
        http.setRoute(QStringLiteral("/b/"), tileRoute());
        ProgramFolder folder;
        const ProgramFolder::Outcome run =
            runList(folder, iniWith({}, {http.url(QStringLiteral("/a/")), http.url(QStringLiteral("/b/"))}),
                    tileList(12));
        QVERIFY2(run.ended && run.exitCode == 0, run.err.constData());
        QCOMPARE(storedTiles(folder, 12), 12);
        // The fifth failure starts a pause of 2 s, and the other entry is expected to finish the
        // list within it; a longer list could bring the sick entry back and raise the count.
        QCOMPARE(http.routeHits(QStringLiteral("/a/")), 5);
        QVERIFY2(run.err.contains("Server gestört (HTTP 500): keine Anfrage für 2 s"), run.err.constData());
        // No tile may be given up: the failures are spread over jobs that the other entry
        // completes before their retries run out.
        QVERIFY(!run.err.contains("Fehler "));
    }

    // The only entry is sick for a while: its jobs wait through the pause instead of being given up.
    void jobsOfAPausedOnlyEntryWait()
    {
        HttpServer http;
        QVERIFY(http.listen());
        auto arrivals = std::make_shared<Arrivals>();
        HttpServer::Route route = tileRoute();
        route.respond = [arrivals](const QString& path, const HttpServer::Headers&,
                                   HttpServer::Route& answer) {
            arrivals->note(path);
            // Counted over all paths, so the first five answers fail whichever tiles they belong
            // to. That gives the five failures in a row that pause the entry.
            if (arrivals->all.size() <= 5)
                applyFault(QStringLiteral("502"), answer);
        };
        http.setRoute(QStringLiteral("/t/"), route);
        ProgramFolder folder;
        const ProgramFolder::Outcome run =
            runList(folder, iniWith({}, {http.url(QStringLiteral("/t/"))}), tileList(6));
        QVERIFY2(run.ended && run.exitCode == 0, run.err.constData());
        QCOMPARE(storedTiles(folder, 6), 6);
        const QList<qint64> times = arrivals->all;
        // Five failures and six stored tiles make 11 requests, so no tile was asked for more often
        // than needed.
        QCOMPARE(times.size(), 11);
        // Index 4 is the fifth failure and index 5 the first request after it, so the gap between
        // them is the pause.
        QVERIFY2(times.at(5) - times.at(4) >= 2000 - 50,
                 qPrintable(QString::number(times.at(5) - times.at(4))));
    }

    // A server that lets 5 requests a second through and answers the others 429 with Retry-After: 1.
    // Every tile of the list is stored, and no request arrives while the server asked for quiet.
    void rateLimitedServerGetsEveryTileAskedPolitely()
    {
        HttpServer http;
        QVERIFY(http.listen());
        // Shared between the route's handler and the checks after the run. It starts full, so the
        // first five requests pass at once.
        struct Bucket {
            QElapsedTimer clock;
            double tokens = 5;
            qint64 last = 0;
            qint64 quietUntil = 0;
            int refused = 0;
            int early = 0; // requests while quiet was asked for
        };
        auto bucket = std::make_shared<Bucket>();
        bucket->clock.start();
        HttpServer::Route route = tileRoute();
        route.respond = [bucket](const QString&, const HttpServer::Headers&, HttpServer::Route& answer) {
            const qint64 now = bucket->clock.elapsed();
            // 200 ms bring back one token, and never more than 5 are held. Dividing by 1000.0
            // keeps fractions: with whole numbers, requests 100 ms apart would add nothing, as
            // last moves on each time.
            bucket->tokens = std::min(5.0, bucket->tokens + (now - bucket->last) * 5 / 1000.0);
            bucket->last = now;
            // Tested before the tokens, so a request during the quiet second counts as early even
            // if a token is there for it.
            if (now < bucket->quietUntil)
                ++bucket->early;
            if (bucket->tokens >= 1) {
                bucket->tokens -= 1;
                return;
            }
            ++bucket->refused;
            // A refused request costs no token, so after the second of quiet the bucket is full
            // again and the next five can pass.
            bucket->quietUntil = now + 1000;
            applyFault(QStringLiteral("429 1"), answer);
        };
        http.setRoute(QStringLiteral("/t/"), route);
        ProgramFolder folder;
        QElapsedTimer wall;
        wall.start();
        const ProgramFolder::Outcome run =
            runList(folder, iniWith({}, {http.url(QStringLiteral("/t/"))}), tileList(34), 120000);
        QVERIFY2(run.ended && run.exitCode == 0, run.err.constData());
        QCOMPARE(storedTiles(folder, 34), 34);
        QVERIFY(run.err.contains("Liste fertig: 34 von 34 Kacheln gespeichert"));
        // Without a single refusal the check for early requests would pass without having tested
        // anything.
        QVERIFY(bucket->refused > 0);
        QCOMPARE(bucket->early, 0);
        qInfo("34 tiles at 5/s: %lld ms from start to exit, %d answers 429", wall.elapsed(), bucket->refused);
    }

    void userAgentNamesTheContact_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("userAgent");
        // The version macro has to be a string literal, as it is joined to the text before it at
        // compile time.
        const QByteArray plain = "Orvanto/" ORVANTO_VERSION;
        QTest::newRow("no contact") << QByteArray() << plain;
        QTest::newRow("an e-mail address")
            << QByteArray("Kontakt=karten@example.org\n") << plain + " (+karten@example.org)";
        // Blanks around the key and the value must not reach the header.
        QTest::newRow("a URL") << QByteArray("Kontakt = https://example.org/karten \n")
                               << plain + " (+https://example.org/karten)";
        // An empty contact counts as none, so no empty brackets are added.
        QTest::newRow("empty") << QByteArray("Kontakt=\n") << plain;
    }

    void userAgentNamesTheContact()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, userAgent);
        HttpServer http;
        QVERIFY(http.listen());
        http.setRoute(QStringLiteral("/t/"), tileRoute());
        ProgramFolder folder;
        const ProgramFolder::Outcome run =
            runList(folder, iniWith(settings, {http.url(QStringLiteral("/t/"))}), "osm 6 1 0\n");
        QVERIFY2(run.ended && run.exitCode == 0, run.err.constData());
        // The header is looked up by the full tile path, so this also pins how a plain base
        // address is extended to 6/1/0.png.
        QCOMPARE(http.lastRequestHeader(QStringLiteral("/t/6/1/0.png"), "user-agent"), userAgent);
    }

    // {s} takes a, b and c in turn on one entry.
    void subdomainsTakeTurns()
    {
        HttpServer http;
        QVERIFY(http.listen());
        auto arrivals = std::make_shared<Arrivals>();
        HttpServer::Route route = tileRoute();
        route.respond = [arrivals](const QString& path, const HttpServer::Headers&, HttpServer::Route&) {
            // Section 1 of "/a/6/1/0.png" is "a", since the part before the leading slash is
            // empty. The arrivals are thus grouped by subdomain and not by tile.
            arrivals->note(path.section(u'/', 1, 1));
        };
        for (const QString& sub : {QStringLiteral("/a/"), QStringLiteral("/b/"), QStringLiteral("/c/")})
            http.setRoute(sub, route);
        ProgramFolder folder;
        // The placeholder stands in the path here and not in the host name, so one loopback server
        // can tell the three values apart.
        const ProgramFolder::Outcome run =
            runList(folder, iniWith({}, {http.url(QStringLiteral("/{s}/{z}/{x}/{y}.png"))}), tileList(6));
        QVERIFY2(run.ended && run.exitCode == 0, run.err.constData());
        QCOMPARE(storedTiles(folder, 6), 6);
        for (const QString& sub : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            QCOMPARE(arrivals->byPath.value(sub).size(), 2);
    }
};

// The test process opens no window of its own, so it runs without a GUI application and needs no
// display.
QTEST_GUILESS_MAIN(TestPoliteFetching)
#include "test_polite_fetching.moc"
