/*
 * Runs the sample tile server, or joins a mosaic and ends. main makes one route for each prefix:
 * tile routes fetch their bytes from a shared TileCache, other statuses answer with a fixed text.
 * It then listens, prints the port and enters the event loop. With --control, a Control object
 * reads commands from standard input inside that loop and works on the same server and cache. Its
 * replies and the status lines go to standard output, one line each, while refusals and failures
 * go to standard error.
 */
#include "httpserver/HttpServer.h"
#include "tileserver/Mosaic.h"
#include "tileserver/TileRenderer.h"
#include "tileserver/TileServerOptions.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {

void printLine(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    // Standard output into a pipe is buffered in blocks; without the flush a program waiting for
    // "LISTENING" or "DONE" would not see the line in time.
    std::fflush(stdout);
}

QString statsLine(const HttpServer& server)
{
    // The traffic figures come from this one copy, so they belong together; in_flight and now are
    // asked of the server separately.
    const HttpServer::TransferStats s = server.transferStats();
    return QStringLiteral(
               "STATS requests=%1 answers=%2 first=%3 last_request=%4 last_answer=%5 longest_idle=%6 "
               "in_flight=%7 now=%8")
        .arg(s.requests)
        .arg(s.answers)
        .arg(s.firstRequestMs, 0, 'f', 3)
        .arg(s.lastRequestMs, 0, 'f', 3)
        .arg(s.lastAnswerMs, 0, 'f', 3)
        .arg(s.longestIdleMs, 0, 'f', 3)
        .arg(server.requestsInFlight())
        .arg(server.clockMs(), 0, 'f', 3);
}

// Commands on standard input, one per line: "stats" prints the traffic figures, "reset" clears them
// (the first request after it prints "FIRST"),
// "expect N" prints "DONE" once N answers have been sent since the last reset, "warm FORMAT LABEL..."
// renders the tiles "zoom/x/y" ahead and prints "WARM <count>", "quit" (or the end of the input) ends
// the server.
class Control final : public QObject {
public:
    Control(HttpServer& server, TileCache& cache)
        : m_server(server), m_cache(cache), m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Control::onInput);
        // The expected number is checked after each finished answer, so a waiting "expect" needs
        // no polling.
        connect(&m_server, &HttpServer::answerFinished, this, &Control::checkExpected);
        // The count returns to zero with every reset, so "FIRST" comes once after the start and
        // once after each reset.
        connect(&m_server, &HttpServer::requestReceived, this, [this] {
            if (m_server.transferStats().requests == 1)
                printLine(QStringLiteral("FIRST"));
        });
    }

private:
    void onInput()
    {
        char buffer[4096];
        // read() is used instead of stdio because the notifier watches the descriptor and would
        // not report data already sitting in a stdio buffer. One call may bring part of a line or
        // several lines.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // At the end of the input the descriptor stays readable, so the notifier is switched off
        // to keep it from firing again until the loop ends. A read error is treated the same way.
        if (n <= 0) {
            m_notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending.append(buffer, n);
        // An unfinished line waits in m_pending for the rest: "sta" followed by "ts\nquit\n" runs
        // stats and then quit. Trimming also removes the "\r" of a Windows line end.
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QByteArray command = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            run(command);
        }
    }

    void run(const QByteArray& command)
    {
        if (command == "stats") {
            printLine(statsLine(m_server));
        } else if (command == "reset") {
            m_server.resetTransferStats();
            // Also gives up a waiting "expect", which then never prints "DONE".
            m_expected = 0;
            printLine(QStringLiteral("RESET"));
        } else if (command.startsWith("expect ")) {
            // The number starts after the seven characters of "expect ". Text that is no number
            // gives 0, which waits for nothing. The check follows at once because enough answers
            // may already have been sent.
            m_expected = command.mid(7).toLongLong();
            checkExpected();
        } else if (command.startsWith("warm ")) {
            QStringList words = QString::fromLatin1(command).split(u' ', Qt::SkipEmptyParts);
            // The command was trimmed, so something follows "warm " and a second word exists.
            // Upper case matches the "PNG" and "JPEG" that the routes use, so "warm png 3/4/5"
            // fills the entry a PNG route will look up.
            const QByteArray format = words.at(1).toLatin1().toUpper();
            words.remove(0, 2);
            printLine(QStringLiteral("WARM %1").arg(m_cache.warm(words, format.constData())));
        } else if (command == "quit") {
            QCoreApplication::quit();
        } else if (!command.isEmpty()) {
            printLine(QStringLiteral("ERROR unknown command ") + QString::fromLatin1(command));
        }
    }

    void checkExpected()
    {
        // 0 means that nothing is expected. It is set back before printing, so each "expect" gives
        // one "DONE". The comparison is >= because the count may already be past the number.
        if (m_expected > 0 && m_server.transferStats().answers >= m_expected) {
            m_expected = 0;
            printLine(QStringLiteral("DONE ") + statsLine(m_server));
        }
    }

    HttpServer& m_server;
    TileCache& m_cache;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
    qint64 m_expected = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // Tiles are painted into images only; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Created after the platform is set, since QGuiApplication reads that variable when it starts.
    // A platform chosen by the user stays. The tiles need this class for their fonts.
    QGuiApplication app(argc, argv);

    const TileServerOptions options = parseTileServerOptions(QCoreApplication::arguments().mid(1));
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "orvanto-tileserver: %s (Hilfe mit --help)\n",
                     options.error.toUtf8().constData());
        return 2;
    }
    if (options.help || options.version) {
        std::fputs((options.help ? tileServerUsage() : tileServerVersion()).toUtf8().constData(), stdout);
        return 0;
    }

    // Mosaic mode ends before any port is opened, so routes given along with it have no effect.
    if (!options.mosaicDir.isEmpty()) {
        const MosaicResult mosaic = writeMosaic(options.mosaicDir, options.mosaicOut);
        if (!mosaic.error.isEmpty()) {
            std::fprintf(stderr, "orvanto-tileserver: %s\n", qPrintable(mosaic.error));
            return 1;
        }
        printLine(QStringLiteral("MOSAIC %1 tiles, %2 x %3, %4")
                      .arg(mosaic.tiles)
                      .arg(mosaic.columns)
                      .arg(mosaic.rows)
                      .arg(options.mosaicOut));
        return 0;
    }

    // Declared before the server because the route generators keep a reference to it: locals are
    // destroyed in reverse order, so the cache outlives the server, and the server outlives
    // control.
    TileCache cache(options.cacheBytes);
    HttpServer server;
    server.setRecordHeaders(false);
    for (auto it = options.routes.cbegin(); it != options.routes.cend(); ++it) {
        const RouteOptions& routeOptions = it.value();
        HttpServer::Route route;
        route.latencyMs = routeOptions.latencyMs;
        route.behaviour = routeOptions.behaviour;
        route.status = routeOptions.status;
        // Any status from 200 to 299 still sends tiles, with that status. Others get a short text,
        // for example "404 from the sample tile server".
        if (routeOptions.status >= 200 && routeOptions.status < 300) {
            const QByteArray format = routeOptions.format;
            route.contentType = format == "JPEG" ? "image/jpeg" : "image/png";
            // The format is captured by value, as the generator runs long after this pass of the
            // loop, while the cache is shared by all routes.
            route.generator = [&cache, format](const QString& path) {
                return cache.tile(path, format.constData());
            };
        } else {
            route.contentType = "text/plain";
            route.body = QByteArray::number(routeOptions.status) + " from the sample tile server\n";
        }
        server.setRoute(it.key(), std::move(route));
    }
    // Comes after the routes are set, so that the first request already finds them all.
    if (!server.listen(options.port)) {
        std::fprintf(stderr, "orvanto-tileserver: Port 127.0.0.1:%u ist nicht nutzbar\n",
                     unsigned(options.port));
        return 1;
    }
    // Asks the server for the port, because options.port is 0 when a free one was wanted.
    printLine(QStringLiteral("LISTENING %1").arg(server.port()));

    std::unique_ptr<Control> control;
    // Created after "LISTENING" is printed, so that line comes before any reply. Commands sent
    // earlier wait in the pipe.
    if (options.control)
        control = std::make_unique<Control>(server, cache);
    return QCoreApplication::exec();
}
