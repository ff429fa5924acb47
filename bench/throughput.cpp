// Throughput benchmark: the real orvanto executable and curl fetch the same tiles from the sample tile
// server in the same run. Times are taken from the server's clock, from the first request to the
// last answer it saw, so start-up and the exit delay of orvanto do not count.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

QTextStream out(stdout);

struct Options {
    QString orvanto = QStringLiteral(ORVANTO_EXECUTABLE);
    QString tileServer = QStringLiteral(ORVANTO_TILESERVER);
    int tiles = 2000;
    int bigTiles = 32767;
    double budgetSeconds = 25; // a case with a lower limit gets fewer tiles; 0 = always all tiles
    bool throughput = true;
    bool big = true;
    QList<int> servers{1, 4, 8};
    QList<int> latencies{0, 20, 100};
    QString workDir = QDir::tempPath(); // where both clients write their tiles
};

QString s_workDir;

// A fresh folder below the work folder, removed at the end of its case.
QTemporaryDir caseDir()
{
    return QTemporaryDir(QDir(s_workDir).filePath(QStringLiteral("orvanto-bench-XXXXXX")));
}

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// "KEY=VALUE KEY=VALUE ..." of a server line.
QHash<QString, double> fields(const QString& line)
{
    QHash<QString, double> values;
    for (const QString& word : line.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = word.indexOf(u'=');
        if (eq > 0)
            values.insert(word.left(eq), word.mid(eq + 1).toDouble());
    }
    return values;
}

// CPU seconds (user + system) and peak resident set of a running process, from /proc.
struct ProcessSample {
    double cpuSeconds = 0;
    double peakMb = 0;
};

std::optional<ProcessSample> sampleProcess(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray statText = stat.readAll();
    // Fields after the command name in parentheses; utime and stime are fields 14 and 15.
    const QList<QByteArray> rest = statText.mid(statText.lastIndexOf(')') + 2).split(' ');
    if (rest.size() < 13)
        return std::nullopt;
    ProcessSample sample;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    sample.cpuSeconds = (rest.at(11).toDouble() + rest.at(12).toDouble()) / ticks;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            sample.peakMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return sample;
}

// The sample tile server, driven through its control commands.
class TileServer final {
public:
    bool start(const QString& program, const QStringList& arguments)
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
        m_port = listening->section(u' ', 1, 1).toInt();
        return true;
    }
    ~TileServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            command("quit");
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }

    QString base(int latencyMs, int server) const
    {
        return QStringLiteral("http://127.0.0.1:%1/l%2/s%3/").arg(m_port).arg(latencyMs).arg(server);
    }
    void command(const QByteArray& line) { m_process.write(line + '\n'); }

    // The next line that begins with prefix; lines before it are dropped.
    std::optional<QString> waitFor(const QString& prefix, int timeoutMs)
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
                return m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }
    // A line that has arrived already, without waiting.
    std::optional<QString> take(const QString& prefix)
    {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines.at(i).startsWith(prefix))
                return m_lines.takeAt(i);
        }
        return std::nullopt;
    }
    QHash<QString, double> stats()
    {
        command("stats");
        return fields(waitFor(QStringLiteral("STATS"), 5000).value_or(QString()));
    }

private:
    QProcess m_process;
    QStringList m_lines;
    int m_port = 0;
};

struct Tile {
    int zoom, x, y;
    QString path() const { return QStringLiteral("%1/%2/%3").arg(zoom).arg(x).arg(y); }
};

// count tiles of one zoom level, row by row, width tiles to a row.
QList<Tile> tileSet(int zoom, int count, int width)
{
    QList<Tile> tiles;
    tiles.reserve(count);
    for (int k = 0; k < count; ++k)
        tiles.append(Tile{zoom, k % width, k / width});
    return tiles;
}

bool warm(TileServer& server, const QList<Tile>& tiles)
{
    QByteArray line = "warm PNG";
    for (const Tile& tile : tiles)
        line += ' ' + tile.path().toLatin1();
    server.command(line);
    return server.waitFor(QStringLiteral("WARM"), 300000).has_value();
}

int countFiles(const QString& dir, const QString& suffix)
{
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        n += it.next().endsWith(suffix) ? 1 : 0;
    return n;
}

struct Measured {
    bool ok = false;
    int tiles = 0;
    double seconds = 0; // server clock, first request to last answer
    double longestIdleMs = 0;
    double requests = 0;
    int stored = 0;
    double cpuSeconds = 0;      // orvanto: between its first request and its last answer
    double totalCpuSeconds = 0; // orvanto: from its start to its last answer
    double peakMb = 0;
    double wallSeconds = 0; // process start to exit
    QString note;
};

Measured fromStats(const QHash<QString, double>& stats, int tiles)
{
    Measured m;
    m.tiles = tiles;
    m.requests = stats.value(QStringLiteral("requests"));
    m.seconds = (stats.value(QStringLiteral("last_answer")) - stats.value(QStringLiteral("first"))) / 1000.0;
    m.longestIdleMs = stats.value(QStringLiteral("longest_idle"));
    return m;
}

Measured runCurl(TileServer& server, const QList<Tile>& tiles, int servers, int latencyMs)
{
    QTemporaryDir dir = caseDir();
    QFile config(dir.filePath(QStringLiteral("curl.cfg")));
    if (!config.open(QIODevice::WriteOnly))
        return {};
    for (qsizetype k = 0; k < tiles.size(); ++k) {
        const QString url =
            server.base(latencyMs, int(k % servers) + 1) + tiles.at(k).path() + QStringLiteral(".png");
        config.write("url = \"" + url.toLatin1() + "\"\noutput = \"" +
                     dir.filePath(QStringLiteral("osm/%1.png").arg(tiles.at(k).path())).toLatin1() + "\"\n");
    }
    config.close();

    server.command("reset");
    server.waitFor(QStringLiteral("RESET"), 5000);
    QProcess curl;
    curl.setStandardOutputFile(QProcess::nullDevice());
    curl.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer wall;
    wall.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--silent"), QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                QString::number(servers), QStringLiteral("--create-dirs"), QStringLiteral("--config"),
                config.fileName()});
    const int timeoutMs = 60000 + int(tiles.size()) * (latencyMs + 5) * 2 / servers;
    if (!curl.waitForFinished(timeoutMs)) {
        curl.kill();
        curl.waitForFinished();
        Measured failed;
        failed.note = QStringLiteral("curl timed out");
        return failed;
    }
    Measured m = fromStats(server.stats(), int(tiles.size()));
    m.wallSeconds = wall.elapsed() / 1000.0;
    m.stored = countFiles(dir.path(), QStringLiteral(".png"));
    m.ok = curl.exitCode() == 0 && m.stored == tiles.size();
    if (!m.ok)
        m.note = QStringLiteral("curl exit %1, %2 files").arg(curl.exitCode()).arg(m.stored);
    return m;
}

Measured runOrvanto(const Options& options, TileServer& server, const QList<Tile>& tiles, int servers,
                    int latencyMs)
{
    Measured failed;
    QTemporaryDir dir = caseDir();
    const QString program = dir.filePath(QStringLiteral("orvanto"));
    if (!QFile::copy(options.orvanto, program)) {
        failed.note = QStringLiteral("cannot copy %1").arg(options.orvanto);
        return failed;
    }
    QByteArray ini = "[SETTINGS]\nSTime=60\nTimeEnd=1\nProEnd=1\nTopServer=0\n[SERVERLIST]\n";
    for (int s = 1; s <= servers; ++s)
        ini += "0|0|" + server.base(latencyMs, s).toLatin1() + "|osm|\n";
    // At most 32767 pieces between line feeds are allowed, so no line feed after the last line.
    QByteArrayList lines;
    for (const Tile& tile : tiles)
        lines.append("osm " + tile.path().replace(u'/', u' ').toLatin1());
    const QByteArray request = lines.join('\n');
    for (const auto& [name, content] :
         {std::pair{QStringLiteral("orvanto.INI"), ini}, std::pair{QStringLiteral("gettiles"), request}}) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return failed;
    }

    server.command("reset");
    server.waitFor(QStringLiteral("RESET"), 5000);
    server.command("expect " + QByteArray::number(tiles.size()));

    QProcess orvanto;
    orvanto.setWorkingDirectory(dir.path());
    orvanto.setStandardOutputFile(QProcess::nullDevice());
    orvanto.setStandardErrorFile(QProcess::nullDevice()); // without a display it logs every tile there
    QElapsedTimer wall;
    wall.start();
    orvanto.start(program, {QStringLiteral("-x1")});
    if (!orvanto.waitForStarted()) {
        failed.note = QStringLiteral("orvanto did not start");
        return failed;
    }
    const qint64 pid = orvanto.processId();

    std::optional<ProcessSample> atFirst, atDone, last;
    std::optional<QString> done;
    const int timeoutMs = 60000 + int(tiles.size()) * (latencyMs + 5) * 2 / servers;
    const bool ended = runUntil(
        [&] {
            // A process that has ended but not been reaped shows no memory figures.
            if (const std::optional<ProcessSample> now = sampleProcess(pid); now && now->peakMb > 0)
                last = now;
            if (!atFirst && server.take(QStringLiteral("FIRST")))
                atFirst = last;
            if (!done && (done = server.take(QStringLiteral("DONE"))))
                atDone = last;
            return orvanto.state() == QProcess::NotRunning;
        },
        timeoutMs);
    Measured m;
    if (!ended) {
        orvanto.kill();
        orvanto.waitForFinished();
        m.note = QStringLiteral("orvanto did not end; ");
    }
    if (done)
        m = fromStats(fields(*done), int(tiles.size()));
    else
        m = fromStats(server.stats(), int(tiles.size()));
    m.wallSeconds = wall.elapsed() / 1000.0;
    m.stored = countFiles(dir.filePath(QStringLiteral("osm")), QStringLiteral(".png"));
    if (atFirst && atDone) {
        m.cpuSeconds = atDone->cpuSeconds - atFirst->cpuSeconds;
        m.totalCpuSeconds = atDone->cpuSeconds;
    }
    m.peakMb = last ? last->peakMb : 0;
    m.ok = ended && done && orvanto.exitCode() == 0 && m.stored == tiles.size() && m.requests == tiles.size();
    if (!m.ok)
        m.note += QStringLiteral("exit %1, %2 stored, %3 requests for %4 tiles")
                      .arg(orvanto.exitCode())
                      .arg(m.stored)
                      .arg(m.requests)
                      .arg(tiles.size());
    if (QFile::exists(dir.filePath(QStringLiteral("gettiles"))))
        m.note += QStringLiteral(" request file left");
    return m;
}

QString num(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

Options parseOptions(const QStringList& arguments)
{
    Options options;
    for (qsizetype a = 0; a < arguments.size(); ++a) {
        const QString& option = arguments.at(a);
        const QString value = arguments.value(a + 1);
        if (option == QStringLiteral("--tiles")) {
            options.tiles = value.toInt(), ++a;
        } else if (option == QStringLiteral("--big-tiles")) {
            options.bigTiles = value.toInt(), ++a;
        } else if (option == QStringLiteral("--budget")) {
            options.budgetSeconds = value.toDouble(), ++a;
        } else if (option == QStringLiteral("--full")) {
            options.budgetSeconds = 0;
        } else if (option == QStringLiteral("--only-big")) {
            options.throughput = false;
        } else if (option == QStringLiteral("--no-big")) {
            options.big = false;
        } else if (option == QStringLiteral("--servers")) {
            options.servers.clear();
            for (const QString& n : value.split(u','))
                options.servers.append(n.toInt());
            ++a;
        } else if (option == QStringLiteral("--latencies")) {
            options.latencies.clear();
            for (const QString& n : value.split(u','))
                options.latencies.append(n.toInt());
            ++a;
        } else if (option == QStringLiteral("--orvanto")) {
            options.orvanto = value, ++a;
        } else if (option == QStringLiteral("--dir")) {
            options.workDir = value, ++a;
        } else if (option == QStringLiteral("--tileserver")) {
            options.tileServer = value, ++a;
        } else {
            std::fprintf(
                stderr,
                "usage: orvanto-throughput [--tiles N] [--budget SECONDS | --full] [--servers 1,4,8]\n"
                "         [--latencies 0,20,100] [--big-tiles N] [--only-big | --no-big]\n"
                "         [--dir FOLDER] [--orvanto PATH] [--tileserver PATH]\n");
            std::exit(2);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(QCoreApplication::arguments().mid(1));
    s_workDir = options.workDir;
    QTemporaryDir runtimeDir = caseDir();
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    // Only loopback traffic: no proxy may come between the clients and the server.
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");
    qputenv("QT_QPA_PLATFORM", "offscreen");

    QStringList serverArguments;
    for (int latency : options.latencies)
        serverArguments << QStringLiteral("--png") << QStringLiteral("/l%1/").arg(latency)
                        << QStringLiteral("--latency") << QStringLiteral("/l%1/=%1").arg(latency);
    if (options.big && !serverArguments.contains(QStringLiteral("/l0/")))
        serverArguments << QStringLiteral("--png") << QStringLiteral("/l0/");
    serverArguments << QStringLiteral("--cache-mb") << QStringLiteral("1024");
    TileServer server;
    if (!server.start(options.tileServer, serverArguments)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(options.tileServer));
        return 1;
    }

    bool targetsMet = true;
    QStringList targetLines;
    double perTileSmallList = 0;

    if (options.throughput) {
        const QList<Tile> all = tileSet(12, options.tiles, 50);
        warm(server, all);
        out << "## Throughput: " << options.tiles
            << " tiles (fewer where the limit N / latency would take longer than " << options.budgetSeconds
            << " s)\n\n"
            << "| N | latency ms | tiles | curl tiles/s | orvanto tiles/s | ratio | limit N/latency | "
               "orvanto / limit | "
               "orvanto CPU s / 1000 tiles | orvanto peak MB | note |\n"
            << "|---|---|---|---|---|---|---|---|---|---|---|\n";
        out.flush();
        for (int servers : options.servers) {
            for (int latency : options.latencies) {
                const double limit = latency > 0 ? servers * 1000.0 / latency : 0;
                int count = options.tiles;
                if (limit > 0 && options.budgetSeconds > 0)
                    count = std::min<int>(count, int(limit * options.budgetSeconds));
                const QList<Tile> tiles = all.mid(0, count);
                const Measured curl = runCurl(server, tiles, servers, latency);
                const Measured orv = runOrvanto(options, server, tiles, servers, latency);
                const double curlRate = curl.seconds > 0 ? count / curl.seconds : 0;
                const double orvRate = orv.seconds > 0 ? count / orv.seconds : 0;
                const double ratio = curlRate > 0 ? orvRate / curlRate : 0;
                QString note = (curl.ok ? QString() : QStringLiteral("curl: ") + curl.note + u' ') +
                               (orv.ok ? QString() : QStringLiteral("orvanto: ") + orv.note);
                out << "| " << servers << " | " << latency << " | " << count << " | " << num(curlRate, 1)
                    << " | " << num(orvRate, 1) << " | " << num(ratio, 3) << " | "
                    << (limit > 0 ? num(limit, 1) : "-") << " | "
                    << (limit > 0 ? num(orvRate / limit, 3) : "-") << " | "
                    << num(orv.cpuSeconds * 1000.0 / count, 3) << " | " << num(orv.peakMb, 1) << " | " << note
                    << " |\n";
                out.flush();
                if (servers == 8 && latency == 0)
                    perTileSmallList = orv.seconds / count;
                if (servers == 8 && latency == 20) {
                    const bool met = orv.ok && ratio >= 0.9;
                    targetsMet &= met;
                    targetLines << QStringLiteral("N = 8, 20 ms: orvanto / curl = %1 (target >= 0.9): %2")
                                       .arg(num(ratio, 3),
                                            met ? QStringLiteral("met") : QStringLiteral("MISSED"));
                }
                if (latency == 100) {
                    const bool met = orv.ok && orvRate >= 0.9 * limit;
                    targetsMet &= met;
                    targetLines << QStringLiteral("N = %1, 100 ms: orvanto / limit = %2 (target >= 0.9): %3")
                                       .arg(servers)
                                       .arg(num(orvRate / limit, 3),
                                            met ? QStringLiteral("met") : QStringLiteral("MISSED"));
                }
            }
        }
        out << "\n";
    }

    if (options.big) {
        const QList<Tile> tiles = tileSet(15, options.bigTiles, 256);
        warm(server, tiles);
        const Measured m = runOrvanto(options, server, tiles, 8, 0);
        out << "## Long list: " << tiles.size() << " tiles over 8 servers, no latency\n\n"
            << "| tiles | stored | requests | time s | tiles/s | s per 1000 tiles | CPU s / 1000 tiles | "
               "CPU s from start | peak MB | longest idle gap ms | process wall s | note |\n"
            << "|---|---|---|---|---|---|---|---|---|---|---|---|\n"
            << "| " << tiles.size() << " | " << m.stored << " | " << m.requests << " | " << num(m.seconds, 2)
            << " | " << num(m.seconds > 0 ? tiles.size() / m.seconds : 0, 1) << " | "
            << num(m.seconds * 1000.0 / tiles.size(), 3) << " | "
            << num(m.cpuSeconds * 1000.0 / tiles.size(), 3) << " | " << num(m.totalCpuSeconds, 2) << " | "
            << num(m.peakMb, 1) << " | " << num(m.longestIdleMs, 1) << " | " << num(m.wallSeconds, 2) << " | "
            << (m.ok ? QString() : m.note) << " |\n\n";
        const bool complete = m.ok && m.stored == tiles.size();
        const bool memory = m.peakMb > 0 && m.peakMb < 150;
        targetsMet &= complete && memory;
        targetLines << QStringLiteral("%1-tile list complete, nothing lost: %2")
                           .arg(tiles.size())
                           .arg(complete ? QStringLiteral("met") : QStringLiteral("MISSED"));
        targetLines << QStringLiteral("peak memory %1 MB (target < 150): %2")
                           .arg(num(m.peakMb, 1), memory ? QStringLiteral("met") : QStringLiteral("MISSED"));
        if (perTileSmallList > 0 && m.seconds > 0) {
            const double growth = (m.seconds / tiles.size()) / perTileSmallList;
            const bool flat = growth < 1.5;
            targetsMet &= flat;
            targetLines << QStringLiteral(
                               "time per tile, %1-tile list / %2-tile list (N = 8, 0 ms) = %3 (target: no "
                               "growth, < 1.5): %4")
                               .arg(tiles.size())
                               .arg(options.tiles)
                               .arg(num(growth, 2), flat ? QStringLiteral("met") : QStringLiteral("MISSED"));
        }
    }

    if (!targetLines.isEmpty()) {
        out << "## Targets\n\n";
        for (const QString& line : targetLines)
            out << "- " << line << "\n";
    }
    out.flush();
    return targetsMet ? 0 : 1;
}
