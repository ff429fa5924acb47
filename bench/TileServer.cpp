/*
 * Runs the tile server as a child process and talks to it in lines. Commands go to its standard
 * input; its answers gather in m_lines, where waitFor and take look them up by prefix. base needs
 * a successful start, which sets the port. For each run TileServerClock clears the old state in
 * begin, polls for the first request and the end, and then reads the figures.
 */
#include "TileServer.h"

bool TileServer::start(const QString& program, const QStringList& arguments)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        while (m_process.canReadLine())
            m_lines.append(QString::fromLatin1(m_process.readLine()).trimmed());
    });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments + QStringList{QStringLiteral("--control")});
    const std::optional<QString> listening = waitFor(QStringLiteral("LISTENING"), 10000);
    if (!listening)
        return false;
    // The port is the second word: "LISTENING 40123" gives 40123.
    m_port = listening->section(u' ', 1, 1).toInt();
    return true;
}

TileServer::~TileServer()
{
    // Asks the server to quit, and kills it if it is still running after 3 seconds.
    if (m_process.state() != QProcess::NotRunning) {
        command("quit");
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished();
    }
}

QString TileServer::base(int latencyMs, int server) const
{
    return QStringLiteral("http://127.0.0.1:%1/l%2/s%3/").arg(m_port).arg(latencyMs).arg(server);
}

std::optional<QString> TileServer::waitFor(const QString& prefix, int timeoutMs)
{
    std::optional<QString> found;
    runUntil(
        [&] {
            while (!m_lines.isEmpty()) {
                const QString line = m_lines.takeFirst();
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            }
            // Ends the wait early once the process is gone; found then stays empty.
            return m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

std::optional<QString> TileServer::take(const QString& prefix)
{
    // Other lines stay queued, so looking for FIRST does not lose a DONE.
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).startsWith(prefix))
            return m_lines.takeAt(i);
    }
    return std::nullopt;
}

QHash<QString, double> TileServer::stats()
{
    command("stats");
    return fields(waitFor(QStringLiteral("STATS"), 5000).value_or(QString()));
}

bool TileServer::warm(const QList<Tile>& tiles)
{
    QByteArray line = "warm PNG";
    for (const Tile& tile : tiles)
        line += ' ' + tile.path().toLatin1();
    command(line);
    return waitFor(QStringLiteral("WARM"), 300000).has_value();
}

bool TileServerClock::begin(int expectedAnswers)
{
    m_done.reset();
    m_server.command("reset");
    // waitFor drops what came before RESET, so a late FIRST or DONE of the previous run cannot be
    // taken for this one.
    if (!m_server.waitFor(QStringLiteral("RESET"), 5000))
        return false;
    m_server.command("expect " + QByteArray::number(expectedAnswers));
    return true;
}

bool TileServerClock::firstRequestSeen()
{
    return m_server.take(QStringLiteral("FIRST")).has_value();
}

bool TileServerClock::allAnswered()
{
    // take removes the line, so it is kept for later calls and for figures.
    if (!m_done)
        m_done = m_server.take(QStringLiteral("DONE"));
    return m_done.has_value();
}

Measured TileServerClock::figures(int tiles)
{
    // Without a DONE line the server is asked for its figures so far.
    const QHash<QString, double> stats = m_done ? fields(*m_done) : m_server.stats();
    Measured m;
    m.tiles = tiles;
    m.requests = stats.value(QStringLiteral("requests"));
    // Milliseconds to seconds: 1200 to 3700 gives 2.5.
    m.seconds = (stats.value(QStringLiteral("last_answer")) - stats.value(QStringLiteral("first"))) / 1000.0;
    m.longestIdleMs = stats.value(QStringLiteral("longest_idle"));
    return m;
}
