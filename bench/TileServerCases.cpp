// The sample tile server's cases: both clients at N = 1, 4, 8 and 0, 20, 100 ms of latency, times
// from the server's clock; then orvanto alone on the 32767-tile list, and on lists of up to a million
// tiles.

#include "Cases.h"
#include "Clients.h"
#include "TileServer.h"

#include <algorithm>
#include <cstdio>

namespace {

// Spreads the tiles over server entries 1 to servers, all on the route with this latency. servers
// must be above 0, as the timeout divides by it.
Fetch tileServerFetch(TileServer& server, const QList<Tile>& tiles, int servers, int latencyMs)
{
    Fetch fetch;
    fetch.tiles = tiles;
    for (int s = 1; s <= servers; ++s)
        fetch.bases << server.base(latencyMs, s);
    // One minute plus twice the expected time, counting 5 ms per tile on top of the latency. 2000
    // tiles over 4 servers at 20 ms give 60000 + 2000 * 25 * 2 / 4 = 85000 ms.
    fetch.timeoutMs = 60000 + int(tiles.size()) * (latencyMs + 5) * 2 / servers;
    return fetch;
}

// Returns the time per tile of orvanto at N = 8, 0 ms (0 when that case did not run).
double latencyCases(const Options& options, TileServer& server, Targets& targets, QTextStream& out)
{
    // Each case below fetches a prefix of this one list, so a single warm call covers them all.
    const QList<Tile> all = tileSet(12, options.tiles, 50);
    server.warm(all);
    Table table(out,
                QStringLiteral("Tile server: %1 tiles (fewer where the limit N / latency would take longer "
                               "than %2 s)")
                    .arg(options.tiles)
                    .arg(options.budgetSeconds),
                {QStringLiteral("N"), QStringLiteral("latency ms"), QStringLiteral("tiles"),
                 QStringLiteral("curl tiles/s"), QStringLiteral("orvanto tiles/s"), QStringLiteral("ratio"),
                 QStringLiteral("limit N/latency"), QStringLiteral("curl / limit"),
                 QStringLiteral("orvanto / limit"), QStringLiteral("orvanto CPU s / 1000 tiles"),
                 QStringLiteral("orvanto peak MB"), QStringLiteral("note")});
    double perTileSmallList = 0;
    for (int servers : options.servers) {
        for (int latency : options.latencies) {
            // One request at a time per server gives 1000 / latency tiles a second from each: 4
            // servers at 20 ms can reach 200. Without latency, 0 stands for no limit and must not
            // be divided by.
            const double limit = latency > 0 ? servers * 1000.0 / latency : 0;
            int count = options.tiles;
            // At N = 1 and 100 ms the limit is 10 tiles/s, so 25 s allow 250 of 2000 tiles. At N =
            // 8 and 20 ms it is 400 tiles/s, which allows 10000, and the count stays at 2000.
            if (limit > 0 && options.budgetSeconds > 0)
                count = std::min<int>(count, int(limit * options.budgetSeconds));
            // Both clients get this same fetch, one after the other, so their rates can be
            // compared directly.
            const Fetch fetch = tileServerFetch(server, all.mid(0, count), servers, latency);
            TileServerClock clock(server);
            const Measured curl = runCurl(clock, fetch);
            const Measured orv = runOrvanto(options.orvanto, clock, fetch);
            // If curl has no rate the ratio is 0, which misses the target below instead of
            // dividing by zero.
            const double ratio = curl.rate() > 0 ? orv.rate() / curl.rate() : 0;
            const QString note = (curl.ok ? QString() : QStringLiteral("curl: ") + curl.note + u' ') +
                                 (orv.ok ? QString() : QStringLiteral("orvanto: ") + orv.note);
            table.row({QString::number(servers), QString::number(latency), QString::number(count),
                       num(curl.rate(), 1), num(orv.rate(), 1), num(ratio, 3),
                       limit > 0 ? num(limit, 1) : QStringLiteral("-"),
                       limit > 0 ? num(curl.rate() / limit, 3) : QStringLiteral("-"),
                       limit > 0 ? num(orv.rate() / limit, 3) : QStringLiteral("-"),
                       num(orv.cpuSeconds * 1000.0 / count, 3), num(orv.peakMb, 1), note});
            // longList runs under these same conditions, so this is the figure its growth target
            // divides by. It also stays 0 when orvanto fails here.
            if (servers == 8 && latency == 0 && orv.ok)
                perTileSmallList = orv.seconds / count;
            // Cases without latency have no limit to be measured against; they get a row but no
            // target.
            if (latency > 0) {
                // Needs both clients to succeed. The target after it judges orvanto alone, so a
                // failed curl run does not count against it.
                targets.add(QStringLiteral("tile server, N = %1, %2 ms: orvanto / curl >= 0.98")
                                .arg(servers)
                                .arg(latency),
                            num(ratio, 3), curl.ok && orv.ok && ratio >= 0.98);
                targets.add(QStringLiteral("tile server, N = %1, %2 ms: orvanto / (N / latency) >= 0.95")
                                .arg(servers)
                                .arg(latency),
                            num(orv.rate() / limit, 3), orv.ok && orv.rate() >= 0.95 * limit);
            }
        }
    }
    out << "\n";
    return perTileSmallList;
}

// Fetches the same tiles once plainly and, if otherMapTypes is above 0, once more with that many
// extra servers configured. A perTileSmallList of 0 leaves out the growth target.
void longList(const Options& options, TileServer& server, double perTileSmallList, Targets& targets,
              QTextStream& out)
{
    const QList<Tile> tiles = tileSet(15, options.bigTiles, 256);
    server.warm(tiles);
    Table table(out, QStringLiteral("Long list: %1 tiles over 8 servers, no latency").arg(tiles.size()),
                {QStringLiteral("servers of other map types"), QStringLiteral("tiles"),
                 QStringLiteral("stored"), QStringLiteral("requests"), QStringLiteral("time s"),
                 QStringLiteral("tiles/s"), QStringLiteral("s per 1000 tiles"),
                 QStringLiteral("CPU s / 1000 tiles"), QStringLiteral("CPU s from start"),
                 QStringLiteral("peak MB"), QStringLiteral("longest idle gap ms"),
                 QStringLiteral("process wall s"), QStringLiteral("note")});
    // The plain run must come first, because its time is the divisor for the run with extra
    // servers.
    QList<int> others{0};
    if (options.otherMapTypes > 0)
        others << options.otherMapTypes;
    double plainSeconds = 0;
    for (int other : others) {
        Fetch fetch = tileServerFetch(server, tiles, 8, 0);
        // Numbering starts at entry 101, clear of the entries 1 to 8 that the list uses, and each
        // server gets a line and a map type name of its own.
        for (int t = 1; t <= other; ++t) // servers the list never asks: their slots stay free
            fetch.otherServers +=
                "0|0|" + server.base(0, 100 + t).toLatin1() + "|other" + QByteArray::number(t) + "|\n";
        TileServerClock clock(server);
        const Measured m = runOrvanto(options.orvanto, clock, fetch);
        table.row({QString::number(other), QString::number(tiles.size()), QString::number(m.stored),
                   num(m.requests, 0), num(m.seconds, 2), num(m.rate(), 1),
                   num(m.seconds * 1000.0 / tiles.size(), 3), num(m.cpuSeconds * 1000.0 / tiles.size(), 3),
                   num(m.totalCpuSeconds, 2), num(m.peakMb, 1), num(m.longestIdleMs, 1),
                   num(m.wallSeconds, 2), m.ok ? QString() : m.note});
        if (other == 0) {
            // A failed plain run leaves 0, so the later comparison yields a ratio of 0 and is
            // reported as missed.
            plainSeconds = m.ok ? m.seconds : 0;
            targets.add(QStringLiteral("%1-tile list complete, nothing lost").arg(tiles.size()),
                        QStringLiteral("%1 stored, %2 requests").arg(m.stored).arg(m.requests), m.ok);
            // A peak of 0 is no measurement and must not pass as being under 100 MB.
            targets.add(QStringLiteral("%1-tile list: peak memory < 100 MB").arg(tiles.size()),
                        num(m.peakMb, 1) + QStringLiteral(" MB"), m.peakMb > 0 && m.peakMb < 100);
            if (perTileSmallList > 0) {
                // For example, 0.0003 s per tile here against 0.00025 s in the small list is a
                // growth of 1.2, which meets the target. A failed run gives 0, which is below 1.5
                // as well, so m.ok is tested too.
                const double growth = m.ok ? (m.seconds / tiles.size()) / perTileSmallList : 0;
                targets.add(QStringLiteral(
                                "%1-tile list: time per tile / that of the %2-tile list (N = 8, 0 ms) < 1.5")
                                .arg(tiles.size())
                                .arg(options.tiles),
                            num(growth, 2), m.ok && growth < 1.5);
            }
        } else {
            // 21 s against 20 s for the plain run gives 1.05 and meets the target. The ratio must
            // also be above 0, since 0 means that one of the two runs failed.
            const double ratio = plainSeconds > 0 && m.ok ? m.seconds / plainSeconds : 0;
            targets.add(
                QStringLiteral("%1-tile list with %2 servers of other map types: time / without <= 1.1")
                    .arg(tiles.size())
                    .arg(other),
                m.ok ? num(ratio, 2) : m.note, m.ok && ratio > 0 && ratio <= 1.1);
        }
    }
    out << "\n";
}

// Lists of --long-lists tiles over 8 servers without latency, each fetched whole into a fresh folder.
// Time per tile runs from the server's first request to the list's summary line, so the stores after
// the last answer count; each list is compared with the shortest.
// False when the server could not be set up.
bool longLists(const Options& options, Targets& targets, QTextStream& out)
{
    // Sorted so that the first list is the shortest, which the others are compared with, and the
    // last is the longest. parseOptions refuses an empty list, which last() relies on.
    QList<int> sizes = options.longLists;
    std::sort(sizes.begin(), sizes.end());
    // Also sets the server's cache, at 8 KB a tile plus 64 MB: a million tiles give 64 + 7812 =
    // 7876 MB. The product is taken in 64 bits so that a large count cannot overflow it.
    const int most = sizes.last();
    const QList<Tile> all = tileSet(15, most, 1000);
    // Every tile is painted ahead and kept: about 5 KB each, with room to spare.
    const QStringList arguments{QStringLiteral("--png"), QStringLiteral("/l0/"), QStringLiteral("--cache-mb"),
                                QString::number(64 + qint64(most) * 8 / 1024)};
    TileServer server;
    // warm is called only once start has succeeded. Leaving here, before the table is made, keeps
    // an empty heading out of the report.
    if (!server.start(options.tileServer, arguments) || !server.warm(all)) {
        std::fprintf(stderr, "cannot start %s or paint %d tiles\n", qPrintable(options.tileServer), most);
        return false;
    }
    Table table(out, QStringLiteral("Long lists over 8 servers, no latency"),
                {QStringLiteral("tiles"), QStringLiteral("stored"), QStringLiteral("requests"),
                 QStringLiteral("time s"), QStringLiteral("µs per tile"),
                 QStringLiteral("per tile / shortest"), QStringLiteral("CPU s / 1000 tiles"),
                 QStringLiteral("peak MB"), QStringLiteral("process wall s"), QStringLiteral("note")});
    double shortest = 0;
    for (qsizetype s = 0; s < sizes.size(); ++s) {
        // Each list is a prefix of the painted set, so the shorter ones need no painting of their
        // own.
        const QList<Tile> tiles = all.mid(0, sizes.at(s));
        TileServerClock clock(server);
        const Measured m = runOrvanto(options.orvanto, clock, tileServerFetch(server, tiles, 8, 0));
        // 0 marks a run that failed or has no stored time. 10000 tiles stored in 2 s give 0.0002
        // s, shown as 200 µs.
        const double perTile = m.ok && m.storedSeconds > 0 ? m.storedSeconds / tiles.size() : 0;
        if (s == 0)
            shortest = perTile;
        const double growth = shortest > 0 ? perTile / shortest : 0;
        table.row({QString::number(tiles.size()), QString::number(m.stored), num(m.requests, 0),
                   num(m.storedSeconds, 2), num(perTile * 1e6, 1),
                   s > 0 ? num(growth, 2) : QStringLiteral("-"), num(m.cpuSeconds * 1000.0 / tiles.size(), 3),
                   num(m.peakMb, 1), num(m.wallSeconds, 2), m.ok ? QString() : m.note});
        targets.add(QStringLiteral("%1-tile list complete, nothing lost").arg(tiles.size()),
                    QStringLiteral("%1 stored, %2 requests").arg(m.stored).arg(num(m.requests, 0)), m.ok);
        // The disk may slow a list that writes gigabytes: only the second list's time per tile has a
        // target, and only the longest list's memory.
        if (s == 1)
            targets.add(QStringLiteral("%1-tile list: time per tile / that of the %2-tile list <= 1.25")
                            .arg(tiles.size())
                            .arg(sizes.first()),
                        num(growth, 2), perTile > 0 && growth <= 1.25);
        // With a single size the first list is also the last: it gets this memory target but no
        // time target.
        if (s == sizes.size() - 1)
            targets.add(QStringLiteral("%1-tile list: peak memory < 150 MB").arg(tiles.size()),
                        num(m.peakMb, 1) + QStringLiteral(" MB"), m.peakMb > 0 && m.peakMb < 150);
    }
    out << "\n";
    return true;
}

// latency and long, on one server.
bool latencyAndLongList(const Options& options, Targets& targets, QTextStream& out)
{
    const bool latency = options.has("latency"), big = options.has("long");
    // Nothing was asked for, so no server is started, and that counts as success.
    if (!latency && !big)
        return true;
    QStringList arguments;
    // Each latency has a path prefix of its own, so one server can serve them all: 20 gives "--png
    // /l20/ --latency /l20/=20".
    for (int ms : options.latencies)
        arguments << QStringLiteral("--png") << QStringLiteral("/l%1/").arg(ms) << QStringLiteral("--latency")
                  << QStringLiteral("/l%1/=%1").arg(ms);
    // The long list runs at 0 ms, so its route must exist even when --latencies leaves 0 out. The
    // check avoids adding it twice.
    if (big && !arguments.contains(QStringLiteral("/l0/")))
        arguments << QStringLiteral("--png") << QStringLiteral("/l0/");
    arguments << QStringLiteral("--cache-mb") << QStringLiteral("1024");
    TileServer server;
    if (!server.start(options.tileServer, arguments)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(options.tileServer));
        return false;
    }
    // Must run before longList, which takes its result. When only the long list was asked for, 0
    // is passed.
    const double perTileSmallList = latency ? latencyCases(options, server, targets, out) : 0;
    if (big)
        longList(options, server, perTileSmallList, targets, out);
    // Says only that the server started; failed runs show up in the rows and targets.
    return true;
}

} // namespace

// False when a server could not be set up; a missed target does not change the result.
bool runTileServerCases(const Options& options, Targets& targets, QTextStream& out)
{
    // The server of these cases is local to the call, so it is destroyed before longLists starts
    // another. The &= below does not short-circuit, so the long lists are tried even if this step
    // failed.
    bool ready = latencyAndLongList(options, targets, out);
    // The long lists have a server of their own, which paints and keeps every tile they ask for.
    if (options.has("longlist"))
        ready &= longLists(options, targets, out);
    return ready;
}
