// The 0 ms cases on a real nginx: the PNG list over HTTP and over HTTPS (HTTP/2 offered) at N = 1
// and 8, the JPEG list at N = 8 beside the single-thread conversion rate, and a refresh of a full
// tree. Each case runs --sittings times, curl then orvanto; the medians are reported.

#include "Cases.h"
#include "Clients.h"
#include "Nginx.h"
#include "TileTrees.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <sys/xattr.h>

namespace {

// The keys serve twice: as the start of the URL paths nginx answers, and in nginxFetch to find the
// folder the tiles were written to.
const QString pngKey = QStringLiteral("s");
const QString jpegKey = QStringLiteral("j");
// The PNG tree again, served with a day's lifetime (Cache-Control: max-age=86400 and Expires).
const QString freshKey = QStringLiteral("f");
// The caller's list: a PNG tree of its own, --caller-tiles tiles.
const QString callerKey = QStringLiteral("c");
// The number of locations nginx gets for each tree, and so the highest server count a case may
// pass to nginxFetch; beyond it the URLs would match no location.
constexpr int entries = 8;

// What all cases of a run share. Members are destroyed in reverse order, so nginx, declared after
// dir, is stopped before dir is destroyed with the configuration, logs and tiles inside. A Setup
// must stay where it is while a NginxClock refers to its nginx, which is why makeSetup hands it
// out by pointer.
struct Setup {
    QTemporaryDir dir = caseDir();
    TestAuthority tls;
    Nginx nginx;
    QList<Tile> pngTiles, jpegTiles, callerTiles;
    TreeFigures png, jpeg, caller;
};

// Describes one list of tiles for both clients, so that curl and orvanto get the same URLs.
// servers must lie between 1 and entries; the bases differ in path only and lead to the same files
// on the same port.
Fetch nginxFetch(const Setup& setup, bool https, const QString& key, const QList<Tile>& tiles, int servers)
{
    Fetch fetch;
    fetch.tiles = tiles;
    for (int s = 1; s <= servers; ++s)
        fetch.bases << setup.nginx.base(https, key, s);
    // The test authority is unknown to the system, so both clients need the bundle that contains
    // it: curl as an argument, orvanto through caBundle.
    if (https) {
        fetch.curlArguments << QStringLiteral("--cacert") << setup.tls.bundleFile;
        fetch.caBundle = setup.tls.bundleFile;
    }
    // One minute plus 20 ms a tile: 1000 tiles get 80 s.
    fetch.timeoutMs = 60000 + int(tiles.size()) * 20;
    // The fresh tree is the PNG folder under a second URL, hence the shared root. The JPEG list
    // gets no source root, as its tiles are converted to PNG on the way and differ from the served
    // files.
    if (key == pngKey || key == freshKey)
        fetch.sourceRoot = QDir(setup.dir.path()).filePath(QStringLiteral("png"));
    if (key == callerKey)
        fetch.sourceRoot = QDir(setup.dir.path()).filePath(QStringLiteral("caller"));
    return fetch;
}

QString connectionsText(const Measured& m)
{
    // No protocol means that no request was logged; otherwise the text reads like "HTTP/2.0, 1
    // conn.".
    return m.protocol.isEmpty() ? QStringLiteral("-")
                                : QStringLiteral("%1, %2 conn.").arg(m.protocol).arg(m.connections);
}

// The figures of the sittings, in their order.
QString bySitting(const QList<double>& figures)
{
    QStringList texts;
    for (double figure : figures)
        texts << num(figure, 3);
    return texts.join(u' ');
}

// The sittings of one case: curl then orvanto, each time.
struct Sittings {
    // Index k is the same sitting in all three lists. add keeps them in step, and cpuRatio and
    // wallRatio rely on it when they pair the runs.
    QList<Measured> curl, orvanto;
    QList<double> ratios;
    bool ok = true;
    QString note;

    void add(const Measured& c, const Measured& o)
    {
        curl << c;
        orvanto << o;
        // 0 stands for a sitting in which curl had no rate. It fails a target of the form "at
        // least", but would pass one of the form "at most", so those check for a value above 0 as
        // well.
        ratios << (c.rate() > 0 ? o.rate() / c.rate() : 0);
        // Once a run has failed, ok stays false for the whole case, whatever the medians say.
        ok &= c.ok && o.ok;
        if (!c.ok)
            note += QStringLiteral("curl: %1 ").arg(c.note);
        if (!o.ok)
            note += QStringLiteral("orvanto: %1 ").arg(o.note);
    }
    // Takes a plain function pointer, so the lambdas given to it must not capture anything.
    static double medianOf(const QList<Measured>& runs, double (*figure)(const Measured&))
    {
        QList<double> values;
        for (const Measured& m : runs)
            values << figure(m);
        return median(values);
    }
    double curlRate() const
    {
        return medianOf(curl, [](const Measured& m) { return m.rate(); });
    }
    double orvantoRate() const
    {
        return medianOf(orvanto, [](const Measured& m) { return m.rate(); });
    }
    double orvantoCpuPer1000() const
    {
        // 2.5 CPU seconds for 5000 tiles give 0.5. This uses cpuSeconds, while the user and system
        // figures below count the process up to its exit, so the three need not add up.
        return medianOf(orvanto,
                        [](const Measured& m) { return m.tiles > 0 ? m.cpuSeconds * 1000 / m.tiles : 0; });
    }
    // CPU seconds of orvanto's whole process per 1000 tiles, user and system.
    double orvantoUserPer1000() const
    {
        return medianOf(
            orvanto, [](const Measured& m) { return m.tiles > 0 ? m.exitUserSeconds * 1000 / m.tiles : 0; });
    }
    double orvantoSystemPer1000() const
    {
        return medianOf(orvanto, [](const Measured& m) {
            return m.tiles > 0 ? m.exitSystemSeconds * 1000 / m.tiles : 0;
        });
    }
    double orvantoPeakMb() const
    {
        return medianOf(orvanto, [](const Measured& m) { return m.peakMb; });
    }
    // Whole processes, start to exit: orvanto's CPU over curl's, and orvanto's wall time less its exit
    // delay over curl's wall time, each the median of the sittings' ratios.
    double cpuRatio() const
    {
        QList<double> values;
        // Divides within a sitting before taking the median, so that a slow spell of the machine
        // weighs on both sides. With 0.5 s of CPU for curl and 0.6 s for orvanto the sitting's
        // value is 1.2; without a CPU figure for curl it is 0.
        for (qsizetype k = 0; k < curl.size(); ++k) {
            const double c = curl.at(k).exitUserSeconds + curl.at(k).exitSystemSeconds;
            values << (c > 0 ? (orvanto.at(k).exitUserSeconds + orvanto.at(k).exitSystemSeconds) / c : 0);
        }
        return median(values);
    }
    double wallRatio() const
    {
        QList<double> values;
        // The two sides use different fields on purpose: orvanto's time leaves out its exit delay,
        // whereas curl has none and is taken at its full wall time.
        for (qsizetype k = 0; k < curl.size(); ++k)
            values << (curl.at(k).wallSeconds > 0 ? orvanto.at(k).startToExitSeconds / curl.at(k).wallSeconds
                                                  : 0);
        return median(values);
    }
    double timerLateP99Ms() const
    {
        return medianOf(orvanto, [](const Measured& m) { return m.timerLateP99Ms; });
    }
    // A share between 0 and 1; pngCases multiplies it by 100 for the text of its target.
    double timerWithin16Share() const
    {
        return medianOf(orvanto, [](const Measured& m) { return m.timerWithin16Share; });
    }
    // The median of the ratios, not the ratio of the medians. With curl at 100, 200, 400 and
    // orvanto at 200, 240, 200 the sittings give 2, 1.2 and 0.5, so the result is 1.2, while the
    // medians alone would give 200 / 200 = 1.
    double ratio() const { return median(ratios); }
    QString ratiosText() const { return bySitting(ratios); }
};

// The executables a case measures: --orvanto, and --beside when given.
QStringList builds(const Options& options)
{
    // --orvanto is always at index 0. buildName and the targets, which judge the first build
    // alone, depend on that.
    QStringList list{options.orvanto};
    if (!options.beside.isEmpty())
        list << options.beside;
    return list;
}

QString buildName(const Options& options, int build)
{
    return build == 0 ? QStringLiteral("orvanto") : QStringLiteral("beside: ") + options.beside;
}

// Measures the --orvanto build alone, without --beside. One clock serves all runs, as its begin
// drops the lines of the run before.
Sittings sit(const Options& options, const Setup& setup, const Fetch& fetch)
{
    Sittings sittings;
    NginxClock clock(setup.nginx);
    for (int s = 0; s < options.sittings; ++s) {
        const Measured c = runCurl(clock, fetch);
        const Measured o = runOrvanto(options.orvanto, clock, fetch);
        sittings.add(c, o);
    }
    return sittings;
}

// The same sittings for each build, each beside the same curl run.
QList<Sittings> sitEach(const Options& options, const Setup& setup, const Fetch& fetch)
{
    const QStringList executables = builds(options);
    // Index b is the same build here as in builds(options), whatever order the builds ran in.
    QList<Sittings> each(executables.size());
    NginxClock clock(setup.nginx);
    for (int s = 0; s < options.sittings; ++s) {
        const Measured c = runCurl(clock, fetch);
        for (int k = 0; k < executables.size(); ++k) {
            // Odd sittings go through the builds backwards: with two builds the order is 0, 1,
            // then 1, 0. Over an even number of sittings each of the two runs directly after curl
            // equally often, so neither gains from its place.
            const int b = (s % 2 == 0) ? k : int(executables.size()) - 1 - k;
            // The one curl run goes into the figures of all builds, so their ratios within a
            // sitting have the same divisor and can be compared with each other.
            each[b].add(c, runOrvanto(executables.at(b), clock, fetch));
        }
    }
    return each;
}

// Measures the PNG list with one server entry and with eight, writes a table row for each build
// and judges the first build by the targets. The same code serves HTTP and HTTPS; https selects
// the URLs, the goals and whether the extra targets apply.
void pngCases(const Options& options, const Setup& setup, bool https, Targets& targets, QTextStream& out)
{
    Table table(out,
                QStringLiteral("nginx %1, 0 ms: %2 PNG tiles (mean %3 KB), medians of %4 sittings")
                    .arg(https ? QStringLiteral("HTTPS (HTTP/2 offered)") : QStringLiteral("HTTP"))
                    .arg(setup.pngTiles.size())
                    .arg(num(setup.png.meanKb(), 1))
                    .arg(options.sittings),
                {QStringLiteral("N"), QStringLiteral("curl tiles/s"), QStringLiteral("orvanto tiles/s"),
                 QStringLiteral("ratio"), QStringLiteral("ratio by sitting"), QStringLiteral("curl protocol"),
                 QStringLiteral("orvanto protocol"), QStringLiteral("orvanto CPU s / 1000 tiles"),
                 QStringLiteral("orvanto peak MB"), QStringLiteral("user s / 1000 tiles, to exit"),
                 QStringLiteral("system s / 1000 tiles, to exit"), QStringLiteral("CPU to exit / curl's"),
                 QStringLiteral("wall less exit delay / curl wall"),
                 QStringLiteral("window timers: 99th percentile late ms"),
                 QStringLiteral("window timers within 16 ms"), QStringLiteral("build"),
                 QStringLiteral("note")});
    for (int servers : {1, 8}) {
        const QList<Sittings> each =
            sitEach(options, setup, nginxFetch(setup, https, pngKey, setup.pngTiles, servers));
        for (int b = 0; b < each.size(); ++b) {
            const Sittings& s = each.at(b);
            QString note = s.note;
            // Compares the whole protocol text, so a first sitting in which curl mixed protocols
            // is noted too. It is a remark for the reader and does not fail a target. value(0)
            // yields a default Measured if there were no sittings.
            if (https && s.curl.value(0).protocol != QStringLiteral("HTTP/2.0"))
                note += QStringLiteral("curl did not use HTTP/2 ");
            table.row(
                {QString::number(servers), num(s.curlRate(), 1), num(s.orvantoRate(), 1), num(s.ratio(), 3),
                 s.ratiosText(), connectionsText(s.curl.value(0)), connectionsText(s.orvanto.value(0)),
                 num(s.orvantoCpuPer1000(), 3), num(s.orvantoPeakMb(), 1), num(s.orvantoUserPer1000(), 3),
                 num(s.orvantoSystemPer1000(), 3), num(s.cpuRatio(), 3), num(s.wallRatio(), 3),
                 num(s.timerLateP99Ms(), 1), num(s.timerWithin16Share(), 4), buildName(options, b), note});
        }
        // The --beside build has its row in the table but no target. first() is valid because
        // builds returns at least one executable.
        const Sittings& s = each.first();
        const QString protocol = https ? QStringLiteral("HTTPS") : QStringLiteral("HTTP");
        // The goals are 1.5 for HTTP and 1.2 for HTTPS with eight entries, 1.2 and 1.0 with one.
        // The median must reach the goal and all runs of the case must be ok.
        const double target = https ? (servers == 8 ? 1.2 : 1.0) : (servers == 8 ? 1.5 : 1.2);
        targets.add(QStringLiteral("nginx %1 PNG, 0 ms, N = %2: orvanto / curl on the server's clock >= %3")
                        .arg(protocol)
                        .arg(servers)
                        .arg(num(target, 2)),
                    num(s.ratio(), 3), s.ok && s.ratio() >= target);
        // Wall time, CPU and timer targets are set for plain HTTP with eight entries alone; the
        // other combinations show these figures in the table.
        if (https || servers != 8)
            continue;
        // The check for a value above 0 is needed because wallRatio uses 0 for "not measured",
        // which would otherwise meet "at most 1.0". The CPU target below does the same.
        targets.add(
            QStringLiteral("nginx HTTP PNG, 0 ms, N = 8: orvanto's wall less exit delay / curl's wall "
                           "<= 1.0"),
            num(s.wallRatio(), 3), s.ok && s.wallRatio() > 0 && s.wallRatio() <= 1.0);
        targets.add(QStringLiteral("nginx HTTP PNG, 0 ms, N = 8: orvanto's CPU per tile / curl's <= 1.5"),
                    num(s.cpuRatio(), 3), s.ok && s.cpuRatio() > 0 && s.cpuRatio() <= 1.5);
        targets.add(QStringLiteral("nginx HTTP PNG, 0 ms, N = 8: window timers fired within 16 ms >= 99 %"),
                    QStringLiteral("%1 %, 99th percentile %2 ms late")
                        .arg(num(s.timerWithin16Share() * 100, 2), num(s.timerLateP99Ms(), 1)),
                    s.ok && s.timerWithin16Share() >= 0.99);
    }
    out << "\n";
}

// Compares orvanto's rate on JPEG tiles, which it converts, with what the machine's cores could
// convert. curl just downloads them, so its rate is shown for scale and has no part in the target.
void jpegCase(const Options& options, const Setup& setup, Targets& targets, QTextStream& out)
{
    const int servers = 8;
    const Sittings s = sit(options, setup, nginxFetch(setup, false, jpegKey, setup.jpegTiles, servers));
    const QTemporaryDir conversions = caseDir();
    // Measured here, after the sittings, so the conversions do not compete with the transfers for
    // the cores. They work on the same tiles nginx served, in a temporary folder of their own.
    const double rate = singleThreadConversionRate(
        readTree(setup.jpeg.ok ? setup.dir.filePath(QStringLiteral("jpeg")) : QString(), setup.jpegTiles),
        conversions.path());
    const int cores = usableCores();
    // At 100 conversions a second on one thread, 4 cores give a goal of 0.6 x 4 x 100 = 240 tiles
    // a second. Cores beyond 8 do not raise it: 16 cores give 480.
    const double goal = 0.6 * std::min(8, cores) * rate;
    Table table(out,
                QStringLiteral("nginx HTTP, 0 ms: %1 JPEG tiles (mean %2 KB) converted to PNG, N = %3, "
                               "medians of %4 sittings; %5 cores")
                    .arg(setup.jpegTiles.size())
                    .arg(num(setup.jpeg.meanKb(), 1))
                    .arg(servers)
                    .arg(options.sittings)
                    .arg(cores),
                {QStringLiteral("curl tiles/s (no conversion)"), QStringLiteral("orvanto tiles/s"),
                 QStringLiteral("single-thread conversions/s"), QStringLiteral("0.6 x min(8, cores) x that"),
                 QStringLiteral("orvanto / that"), QStringLiteral("orvanto by sitting"),
                 QStringLiteral("orvanto CPU s / 1000 tiles"), QStringLiteral("orvanto peak MB"),
                 QStringLiteral("note")});
    QStringList rates;
    for (const Measured& m : s.orvanto)
        rates << num(m.rate(), 1);
    table.row({num(s.curlRate(), 1), num(s.orvantoRate(), 1), num(rate, 1), num(goal, 1),
               num(goal > 0 ? s.orvantoRate() / goal : 0, 3), rates.join(u' '), num(s.orvantoCpuPer1000(), 3),
               num(s.orvantoPeakMb(), 1),
               s.note + (rate > 0 ? QString() : QStringLiteral("a conversion failed"))});
    out << "\n";
    // rate > 0 has to be asked for, since a failed conversion makes the goal 0, which any rate
    // would reach.
    targets.add(
        QStringLiteral("nginx JPEG, 0 ms, N = 8: tiles/s >= 0.6 x min(8, cores) x single-thread "
                       "conversions/s"),
        QStringLiteral("%1 / %2 = %3")
            .arg(num(s.orvantoRate(), 1), num(goal, 1), num(goal > 0 ? s.orvantoRate() / goal : 0, 3)),
        s.ok && rate > 0 && s.orvantoRate() >= goal);
}

// Each tile an hour older and without the ETag kept with it, to which nginx would answer 304 too.
void ageFiles(const QString& root, int seconds)
{
    // Prepares a fetched tree so that asking again brings full answers. nginx by default answers
    // 304 only if the date sent equals the file's time exactly, so an older date gets the tile
    // itself.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // Read before the file is opened for writing. The new time is relative to the file's own,
        // so tiles with different times keep their distance.
        const QDateTime time = QFileInfo(file).lastModified().addSecs(-seconds);
        ::removexattr(QFile::encodeName(file.fileName()).constData(), "user.orvanto.etag");
        // ReadWrite leaves the content as it is, where WriteOnly would empty the file; setFileTime
        // needs the file open. A file that cannot be opened keeps its time, and refreshCase then
        // finds it not replaced.
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(time, QFileDevice::FileModificationTime);
    }
}

// One sitting of a second run over a tree each client fetched in it: orvanto fills a program folder
// and runs again there (with again), curl fills a folder of its own and asks again with -z.
struct SecondRun {
    Measured fill, again, curlFill, curlAgain;
    // All four runs must have worked: a failed fill leaves an incomplete tree, and the figures of
    // the run after it would then mean something else.
    bool ok() const { return fill.ok && again.ok && curlFill.ok && curlAgain.ok; }
    QString notes() const
    {
        QString note;
        for (const auto& [name, m] : {std::pair{"orvanto fill", fill}, std::pair{"orvanto again", again},
                                      std::pair{"curl fill", curlFill}, std::pair{"curl -z", curlAgain}}) {
            if (!m.ok)
                note += QStringLiteral("%1: %2 ").arg(QLatin1String(name), m.note);
        }
        return note;
    }
};

SecondRun runTwice(const Options& options, NginxClock& clock, const Fetch& fetch, const Fetch& again)
{
    // New folders for each call, so both fills start from nothing whatever an earlier sitting left
    // behind. They go when the function returns, which is why just the measurements are handed
    // back.
    const QTemporaryDir program = caseDir();
    const QTemporaryDir curlTree = caseDir();
    SecondRun run;
    run.fill = runOrvanto(options.orvanto, clock, fetch, program.path());
    // Must follow the fill, in the same program folder, because the tiles left there are what it
    // is about. It has its own Fetch as the number of requests expected from orvanto may differ
    // the second time; curl asks for all tiles in both of its runs and uses the first one.
    run.again = runOrvanto(options.orvanto, clock, again, program.path());
    run.curlFill = runCurl(clock, fetch, curlTree.path());
    run.curlAgain = runCurl(clock, fetch, curlTree.path(), true);
    return run;
}

// The tree served with a day's lifetime, fetched once by each client; then again: orvanto asks for
// nothing, curl asks for each tile with -z of its file and gets 304. orvanto's time is its list's own
// (its list taken up to its summary line, from the standard-error lines as they arrive); a script
// waits longer, for its start-up poll and the exit delay of -x1 (its wall time). curl's is its wall
// time: it has no delays of its own.
void freshRefreshCase(const Options& options, const Setup& setup, Targets& targets, QTextStream& out)
{
    const int servers = 8;
    const Fetch fetch = nginxFetch(setup, false, freshKey, setup.pngTiles, servers);
    Fetch again = fetch;
    // Within their lifetime the tiles need no request, so this run is not to wait for answers in
    // the log.
    again.expectedRequests = 0;
    NginxClock clock(setup.nginx);
    QList<double> listTimes, orvantoWalls, curlWalls, curlServer, ratios;
    double requests = 0, curlRequests = 0;
    bool ok = true;
    QString note;
    for (int s = 0; s < options.sittings; ++s) {
        const SecondRun run = runTwice(options, clock, fetch, again);
        const Measured& kept = run.again;
        listTimes << kept.listSeconds;
        orvantoWalls << kept.wallSeconds;
        curlWalls << run.curlAgain.wallSeconds;
        curlServer << run.curlAgain.seconds;
        // orvanto's list time over curl's wall time: 0.1 s against 0.5 s gives 0.2, inside the
        // goal of 0.3.
        ratios << (run.curlAgain.wallSeconds > 0 ? kept.listSeconds / run.curlAgain.wallSeconds : 0);
        // The largest number over the sittings, not the median: a single request in a single
        // sitting is enough to miss the target.
        requests = std::max(requests, kept.requests);
        curlRequests = std::max(curlRequests, run.curlAgain.requests);
        // A missing list time would be 0 and make the ratio look perfect, so it counts as a
        // failure.
        ok &= run.ok() && kept.listSeconds > 0;
        note += run.notes();
    }
    Table table(
        out,
        QStringLiteral("Refresh of fresh tiles: the PNG list (nginx HTTP, Cache-Control max-age=86400, "
                       "0 ms, N = %1) again over the tree each client fetched, medians of %2 sittings")
            .arg(servers)
            .arg(options.sittings),
        {QStringLiteral("tiles"), QStringLiteral("orvanto requests"), QStringLiteral("orvanto list s"),
         QStringLiteral("orvanto wall s"), QStringLiteral("curl -z requests"),
         QStringLiteral("curl -z wall s"), QStringLiteral("curl -z server s"),
         QStringLiteral("orvanto list / curl -z wall"), QStringLiteral("by sitting"),
         QStringLiteral("note")});
    table.row({QString::number(setup.pngTiles.size()), num(requests, 0), num(median(listTimes), 3),
               num(median(orvantoWalls), 3), num(curlRequests, 0), num(median(curlWalls), 3),
               num(median(curlServer), 3), num(median(ratios), 3), bySitting(ratios), note});
    out << "\n";
    // Three conditions together: all runs worked, no sitting sent a request, and the median ratio
    // is at most 0.3.
    targets.add(
        QStringLiteral("refresh of fresh tiles: no request, orvanto's list time / curl -z's time <= 0.3"),
        QStringLiteral("%1 requests, %2").arg(num(requests, 0), num(median(ratios), 3)),
        ok && requests == 0 && median(ratios) <= 0.3);
}

// The PNG list (no lifetime served) again over the tree each client fetched: every tile is asked with
// its condition and answered 304. orvanto's figure is its wall time less the exit delay of -x1, as a
// script waits for it; curl's is its wall time with -z of each file.
void revalidateCase(const Options& options, const Setup& setup, Targets& targets, QTextStream& out)
{
    const Fetch fetch = nginxFetch(setup, false, pngKey, setup.pngTiles, entries);
    NginxClock clock(setup.nginx);
    QList<double> orvantoWalls, curlWalls, ratios;
    bool ok = true;
    QString note;
    for (int s = 0; s < options.sittings; ++s) {
        // The same Fetch for both runs: without a lifetime served, the second run is expected to
        // send as many requests as the first. The tiles are saved on the wire by the 304 answers,
        // not the requests.
        const SecondRun run = runTwice(options, clock, fetch, fetch);
        const double wall = run.again.startToExitSeconds;
        orvantoWalls << wall;
        curlWalls << run.curlAgain.wallSeconds;
        ratios << (run.curlAgain.wallSeconds > 0 ? wall / run.curlAgain.wallSeconds : 0);
        // As for the fresh tiles, a time of 0 would pass an "at most" target and is therefore
        // treated as a failed run.
        ok &= run.ok() && wall > 0;
        note += run.notes();
    }
    Table table(
        out,
        QStringLiteral("Revalidation: the PNG list (nginx HTTP, 0 ms, N = %1) again over the tree each "
                       "client fetched, every tile answered 304, medians of %2 sittings")
            .arg(entries)
            .arg(options.sittings),
        {QStringLiteral("tiles"), QStringLiteral("orvanto wall less exit delay s"),
         QStringLiteral("curl -z wall s"), QStringLiteral("ratio"), QStringLiteral("by sitting"),
         QStringLiteral("note")});
    table.row({QString::number(setup.pngTiles.size()), num(median(orvantoWalls), 3),
               num(median(curlWalls), 3), num(median(ratios), 3), bySitting(ratios), note});
    out << "\n";
    targets.add(
        QStringLiteral("revalidation (all 304): orvanto's wall less exit delay / curl -z's wall <= 1.0"),
        num(median(ratios), 3), ok && median(ratios) <= 1.0);
}

// Runs each build twice into one tile tree, ageing the tiles in between so that the second run has
// to replace all of them, and compares the two rates. curl takes no part. That every tile was
// really replaced is proved by inode numbers, not by what orvanto reports.
void refreshCase(const Options& options, const Setup& setup, Targets& targets, QTextStream& out)
{
    const int servers = 8;
    const Fetch fetch = nginxFetch(setup, false, pngKey, setup.pngTiles, servers);
    NginxClock clock(setup.nginx);
    const QStringList executables = builds(options);
    // Collects the sittings of one build; empty and full are the rates of the first and second
    // run. The list of these is indexed like builds(options).
    struct Figures {
        QList<double> empty, full, ratios, wall, user, system;
        int leastReplaced = 0;
        bool ok = true;
        QString note;
    };
    QList<Figures> figures(executables.size());
    // Starts at the full count because the sittings can only lower it through std::min; starting
    // from 0 it would stay 0.
    for (Figures& f : figures)
        f.leastReplaced = int(setup.pngTiles.size());
    for (int s = 0; s < options.sittings; ++s) {
        for (int k = 0; k < executables.size(); ++k) {
            // In turn, the first one first in every other sitting.
            const int b = (s % 2 == 0) ? k : int(executables.size()) - 1 - k;
            Figures& f = figures[b];
            // A new folder for each build and sitting, so the first run always meets an empty tree
            // and no build profits from the tiles of another.
            const QTemporaryDir program = caseDir();
            const Measured first = runOrvanto(executables.at(b), clock, fetch, program.path());
            const QString root = QDir(program.path()).filePath(QStringLiteral("osm"));
            // Taken after the first run and before the second. ageFiles changes times and
            // attributes in place, which leaves the inodes as they are, so a difference found
            // later comes from the second run.
            const QHash<QString, quint64> before = fileInodes(root);
            // The tiles carry the served files' times, so nginx would answer 304 to each; an hour
            // older, every one is fetched and replaced.
            ageFiles(root, 3600);
            const Measured second = runOrvanto(executables.at(b), clock, fetch, program.path());
            const QHash<QString, quint64> after = fileInodes(root);
            int replaced = 0;
            // A tile written as a new file and put in place of the old one has another inode under
            // the same path; one that was left alone or rewritten in place keeps its number and is
            // not counted. Paths that did not exist before are not counted either.
            for (auto it = after.cbegin(); it != after.cend(); ++it)
                replaced += before.contains(it.key()) && before.value(it.key()) != it.value() ? 1 : 0;
            f.leastReplaced = std::min(f.leastReplaced, replaced);
            f.empty << first.rate();
            f.full << second.rate();
            // The replacing run over the run into the empty tree: 900 against 1000 tiles a second
            // is 0.9, which just meets the target.
            f.ratios << (first.rate() > 0 ? second.rate() / first.rate() : 0);
            f.wall << second.wallSeconds;
            f.user << second.exitUserSeconds;
            f.system << second.exitSystemSeconds;
            // One tile not replaced in one sitting is enough to fail the build, since the rate of
            // the second run would then cover less work than the first.
            f.ok &= first.ok && second.ok && replaced == setup.pngTiles.size();
            if (!first.ok)
                f.note += QStringLiteral("first: %1 ").arg(first.note);
            if (!second.ok)
                f.note += QStringLiteral("again: %1 ").arg(second.note);
        }
    }
    Table table(
        out,
        QStringLiteral("Refresh: orvanto on the PNG list (nginx HTTP, 0 ms, N = %1) twice into one tile "
                       "root, medians of %2 sittings; the second run's wall time and CPU are its whole "
                       "process, start to exit")
            .arg(servers)
            .arg(options.sittings),
        {QStringLiteral("build"), QStringLiteral("tiles"), QStringLiteral("into an empty tree tiles/s"),
         QStringLiteral("every tile replaced tiles/s"), QStringLiteral("ratio"),
         QStringLiteral("ratio by sitting"), QStringLiteral("tiles replaced (new inode), fewest"),
         QStringLiteral("replacing run: wall s"), QStringLiteral("user s"), QStringLiteral("system s"),
         QStringLiteral("note")});
    for (int b = 0; b < executables.size(); ++b) {
        Figures& f = figures[b];
        // Tells the reader why ok is false when both runs reported success. f is not const because
        // of this addition to its note.
        if (f.leastReplaced != setup.pngTiles.size())
            f.note += QStringLiteral("not every tile replaced ");
        table.row({buildName(options, b), QString::number(setup.pngTiles.size()), num(median(f.empty), 1),
                   num(median(f.full), 1), num(median(f.ratios), 3), bySitting(f.ratios),
                   QString::number(f.leastReplaced), num(median(f.wall), 2), num(median(f.user), 3),
                   num(median(f.system), 3), f.note});
    }
    out << "\n";
    // The first build, --orvanto, is the one judged; --beside appears in the table for comparison.
    const Figures& f = figures.first();
    targets.add(QStringLiteral("refresh (every tile replaced) / into an empty tree >= 0.9"),
                num(median(f.ratios), 3), f.ok && median(f.ratios) >= 0.9);
}

// What a calling script waits for beyond the transfers: orvanto's start to its first request, its
// last answer to its summary line, and its start to its exit less the exit delay, beside curl's wall
// time for the same tiles; and orvanto's peak memory for the list.
void callerCase(const Options& options, const Setup& setup, Targets& targets, QTextStream& out)
{
    const Sittings s = sit(options, setup, nginxFetch(setup, false, callerKey, setup.callerTiles, entries));
    // A figure of each sitting, in milliseconds.
    const auto msOf = [](const QList<Measured>& runs, double Measured::*figure) {
        QList<double> values;
        for (const Measured& m : runs)
            values << m.*figure * 1000;
        return values;
    };
    const auto medianMs = [&](const QList<Measured>& runs, double Measured::*figure) {
        return median(msOf(runs, figure));
    };
    const auto byRun = [&](const QList<Measured>& runs, double Measured::*figure) {
        return bySitting(msOf(runs, figure));
    };
    const double startToFirst = medianMs(s.orvanto, &Measured::startToFirstSeconds);
    const double lastToSummary = medianMs(s.orvanto, &Measured::lastToSummarySeconds);
    const double peak = s.orvantoPeakMb();
    Table table(
        out,
        QStringLiteral("caller's view, nginx HTTP, 0 ms, N = %1: %2 PNG tiles (mean %3 KB), orvanto -x1, "
                       "medians of %4 sittings (ms)")
            .arg(entries)
            .arg(setup.callerTiles.size())
            .arg(num(setup.caller.meanKb(), 1))
            .arg(options.sittings),
        {QStringLiteral("curl wall"), QStringLiteral("orvanto start to first request"),
         QStringLiteral("by sitting"), QStringLiteral("last answer to summary"), QStringLiteral("by sitting"),
         QStringLiteral("start to exit less exit delay"), QStringLiteral("orvanto peak MB"),
         QStringLiteral("note")});
    table.row({num(medianMs(s.curl, &Measured::wallSeconds), 0), num(startToFirst, 0),
               byRun(s.orvanto, &Measured::startToFirstSeconds), num(lastToSummary, 0),
               byRun(s.orvanto, &Measured::lastToSummarySeconds),
               num(medianMs(s.orvanto, &Measured::startToExitSeconds), 0), num(peak, 1), s.note});
    out << "\n";
    // The lower bound rejects a negative figure, which would otherwise pass as a very short time.
    // The next target does the same for the end of the run.
    targets.add(QStringLiteral("caller: start to first request <= 50 ms"), num(startToFirst, 0),
                s.ok && startToFirst >= 0 && startToFirst <= 50);
    targets.add(QStringLiteral("caller: last answer to summary line <= 50 ms"), num(lastToSummary, 0),
                s.ok && lastToSummary >= 0 && lastToSummary <= 50);
    targets.add(QStringLiteral("caller: peak memory for %1 tiles < 40 MB").arg(setup.callerTiles.size()),
                num(peak, 1), s.ok && peak < 40);
}

// Builds what the cases asked for need, in the order they depend on: certificates, tile trees,
// then nginx, whose configuration names both. On a failure it prints the reason to standard error
// and returns null; the Setup made so far is destroyed with it.
std::unique_ptr<Setup> makeSetup(const Options& options, bool pngTree, bool jpegTree, bool callerTree,
                                 QTextStream& out)
{
    auto setup = std::make_unique<Setup>();
    QString error;
    const std::optional<TestAuthority> tls = makeTestAuthority(setup->dir.path(), error);
    if (!tls) {
        std::fprintf(stderr, "test authority: %s\n", qPrintable(error));
        return nullptr;
    }
    setup->tls = *tls;
    QElapsedTimer timer;
    timer.start();
    const QDir dir(setup->dir.path());
    QList<Nginx::Tree> trees;
    if (pngTree) {
        setup->pngTiles = tileSet(14, options.nginxTiles, 100);
        setup->png = writeTree(dir.filePath(QStringLiteral("png")), setup->pngTiles, &mapLikePng);
        trees.append({pngKey, dir.filePath(QStringLiteral("png")), QStringLiteral("image/png"), {}});
        // A second location for the PNG folder, with an added expires line; no tiles are written
        // twice. It exists only when the refresh cases run, so freshKey must not be fetched
        // otherwise.
        if (options.has("refresh"))
            trees.append(
                {freshKey, dir.filePath(QStringLiteral("png")), QStringLiteral("image/png"), "expires 1d;"});
    }
    if (jpegTree) {
        setup->jpegTiles = tileSet(14, options.jpegTiles, 100);
        setup->jpeg = writeTree(dir.filePath(QStringLiteral("jpeg")), setup->jpegTiles, &photoLikeJpeg);
        trees.append({jpegKey, dir.filePath(QStringLiteral("jpeg")), QStringLiteral("image/jpeg"), {}});
    }
    if (callerTree) {
        setup->callerTiles = tileSet(15, options.callerTiles, 200);
        setup->caller = writeTree(dir.filePath(QStringLiteral("caller")), setup->callerTiles, &mapLikePng);
        trees.append({callerKey, dir.filePath(QStringLiteral("caller")), QStringLiteral("image/png"), {}});
    }
    // A tree that was not asked for was never written, so its ok says nothing and is looked at
    // only together with its flag.
    if ((pngTree && !setup->png.ok) || (jpegTree && !setup->jpeg.ok) || (callerTree && !setup->caller.ok)) {
        std::fprintf(stderr, "cannot write the tile trees in %s\n", qPrintable(dir.path()));
        return nullptr;
    }
    const QString nginx = findNginx(options.nginx);
    if (nginx.isEmpty()) {
        std::fprintf(stderr, "nginx not found (scripts/install-deps installs nginx-light)\n");
        return nullptr;
    }
    // The prefix is a folder inside the Setup's own, created by nginx.start, so configuration and
    // logs go away with the rest. All trees get the same number of entries.
    if (!setup->nginx.start(nginx, dir.filePath(QStringLiteral("nginx")), setup->tls, trees, entries)) {
        std::fprintf(stderr, "%s\n", qPrintable(setup->nginx.error()));
        return nullptr;
    }
    out << "nginx " << setup->nginx.version() << " (" << nginx << "), trees written in "
        << num(timer.elapsed() / 1000.0, 1) << " s: " << setup->png.files << " PNG tiles, mean "
        << num(setup->png.meanKb(), 1) << " KB; " << setup->jpeg.files << " JPEG tiles, mean "
        << num(setup->jpeg.meanKb(), 1) << " KB\n\n";
    // Once through every tree, unmeasured: nginx's open-file cache filled, the files in memory.
    NginxClock clock(setup->nginx);
    // The results are dropped on purpose. Without this pass the first client measured, curl, would
    // pay for reading the files from disk and the ratio would favour orvanto. The fresh tree needs
    // no pass of its own, as it leads to the same files.
    if (pngTree)
        runCurl(clock, nginxFetch(*setup, false, pngKey, setup->pngTiles, entries));
    if (jpegTree)
        runCurl(clock, nginxFetch(*setup, false, jpegKey, setup->jpegTiles, entries));
    if (callerTree)
        runCurl(clock, nginxFetch(*setup, false, callerKey, setup->callerTiles, entries));
    return setup;
}

} // namespace

// Returns false only if the setup failed. A missed target is recorded in targets and does not
// change the result, and a run with none of these cases selected is a success without starting
// nginx.
bool runNginxCases(const Options& options, Targets& targets, QTextStream& out)
{
    // Three case names share the PNG tree, so it is written once if any of them is selected. The
    // same flags decide in makeSetup which trees exist, so a case added below needs its tree
    // switched on here.
    const bool png = options.has("nginx") || options.has("https") || options.has("refresh");
    const bool jpeg = options.has("jpeg");
    const bool caller = options.has("caller");
    if (!png && !jpeg && !caller)
        return true;
    // Lives until this function returns, so all cases use one nginx and one growing access log;
    // its destruction stops the server.
    const std::unique_ptr<Setup> setup = makeSetup(options, png, jpeg, caller, out);
    if (!setup)
        return false;
    if (options.has("nginx"))
        pngCases(options, *setup, false, targets, out);
    if (options.has("https"))
        pngCases(options, *setup, true, targets, out);
    if (jpeg)
        jpegCase(options, *setup, targets, out);
    // The refresh cases make their own program folders for each sitting and leave the served trees
    // unchanged, so none of them depends on what another one fetched.
    if (options.has("refresh")) {
        refreshCase(options, *setup, targets, out);
        revalidateCase(options, *setup, targets, out);
        freshRefreshCase(options, *setup, targets, out);
    }
    if (caller)
        callerCase(options, *setup, targets, out);
    return true;
}
