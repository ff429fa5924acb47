#include "Clients.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <sys/resource.h>
#include <utility>

Measured runCurl(ServerClock& clock, const Fetch& fetch, const QString& treeDir, bool conditional)
{
    Measured failed;
    QTemporaryDir tempDir = caseDir();
    const QDir dir(treeDir.isEmpty() ? tempDir.path() : treeDir);
    QFile config(tempDir.filePath(QStringLiteral("curl.cfg")));
    if (!config.open(QIODevice::WriteOnly))
        return failed;
    const qsizetype servers = fetch.bases.size();
    for (qsizetype k = 0; k < fetch.tiles.size(); ++k) {
        const QString path = fetch.tiles.at(k).path();
        const QString url = fetch.bases.at(k % servers) + path + QStringLiteral(".png");
        const QByteArray file = dir.filePath(QStringLiteral("osm/%1.png").arg(path)).toLatin1();
        config.write("url = \"" + url.toLatin1() + "\"\noutput = \"" + file + "\"\n");
        // Options of one URL each: a block of its own.
        if (conditional)
            config.write("time-cond = \"" + file + "\"\n");
        if (!treeDir.isEmpty())
            config.write(k + 1 < fetch.tiles.size() ? "remote-time\ncreate-dirs\nnext\n"
                                                    : "remote-time\ncreate-dirs\n");
    }
    config.close();

    if (!clock.begin(fetch.expected())) {
        failed.note = QStringLiteral("server not ready");
        return failed;
    }
    QProcess curl;
    curl.setStandardOutputFile(QProcess::nullDevice());
    curl.setStandardErrorFile(QProcess::nullDevice());
    const ChildrenCpu cpuBefore = childrenCpu();
    QElapsedTimer wall;
    wall.start();
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("--silent"), QStringLiteral("--parallel"),
                                                   QStringLiteral("--parallel-max"), QString::number(servers),
                                                   QStringLiteral("--create-dirs")} +
                                           fetch.curlArguments +
                                           QStringList{QStringLiteral("--config"), config.fileName()});
    if (!curl.waitForFinished(fetch.timeoutMs)) {
        curl.kill();
        curl.waitForFinished();
        failed.note = QStringLiteral("curl timed out");
        return failed;
    }
    runUntil([&] { return clock.allAnswered(); }, 2000); // the server's last log lines
    Measured m = clock.figures(int(fetch.tiles.size()));
    m.wallSeconds = wall.elapsed() / 1000.0;
    const ChildrenCpu cpuAfter = childrenCpu();
    m.exitUserSeconds = cpuAfter.user - cpuBefore.user;
    m.exitSystemSeconds = cpuAfter.system - cpuBefore.system;
    m.stored = countFiles(dir.path(), QStringLiteral(".png"));
    m.ok = curl.exitCode() == 0 && m.stored == fetch.tiles.size() && m.requests == fetch.expected();
    if (!m.ok)
        m.note += QStringLiteral("curl exit %1, %2 files").arg(curl.exitCode()).arg(m.stored);
    setAsideUntilExit(tempDir);
    return m;
}

namespace {

// The timer probe's samples ("<epoch seconds> <ms late>" a line) taken from first to last.
void readTimerSamples(const QString& file, double first, double last, Measured& m)
{
    QFile samples(file);
    if (!samples.open(QIODevice::ReadOnly))
        return;
    QList<double> late;
    for (const QByteArray& line : samples.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 2 && f.at(0).toDouble() >= first && f.at(0).toDouble() <= last)
            late << f.at(1).toDouble();
    }
    if (late.isEmpty())
        return;
    std::sort(late.begin(), late.end());
    m.timerLateP99Ms = late.at(std::min(late.size() - 1, qsizetype(late.size() * 0.99)));
    m.timerWithin16Share =
        double(std::count_if(late.cbegin(), late.cend(), [](double ms) { return ms <= 16; })) / late.size();
}

// The end of a run's standard error in a file of its own that outlives the bench; " (log: FILE)".
QString keepLog(const QByteArray& tail)
{
    static int kept = 0;
    QFile log(QDir::temp().filePath(
        QStringLiteral("orvanto-bench-run-%1-%2.log").arg(QCoreApplication::applicationPid()).arg(++kept)));
    if (!log.open(QIODevice::WriteOnly) || log.write(tail) != tail.size())
        return QString();
    return QStringLiteral(" (log: %1)").arg(log.fileName());
}

} // namespace

Measured runOrvanto(const QString& executable, ServerClock& clock, const Fetch& fetch,
                    const QString& programDir)
{
    Measured failed;
    QTemporaryDir freshDir = caseDir(); // removed at the end; unused when programDir is given
    const QDir dir(programDir.isEmpty() ? freshDir.path() : programDir);
    const QString program = dir.filePath(QStringLiteral("orvanto"));
    if (!QFile::exists(program) && !QFile::copy(executable, program)) {
        failed.note = QStringLiteral("cannot copy %1").arg(executable);
        return failed;
    }
    QByteArray ini = "[SETTINGS]\nSTime=60\nTimeEnd=1\nProEnd=1\nTopServer=0\n[SERVERLIST]\n";
    for (const QString& base : fetch.bases)
        ini += "0|0|" + base.toLatin1() + "|osm|\n";
    ini += fetch.otherServers;
    // No line feed after the last line: the 32767-tile list stays at 32767 pieces between line feeds.
    QByteArrayList lines;
    for (const Tile& tile : fetch.tiles)
        lines.append("osm " + tile.path().replace(u'/', u' ').toLatin1());
    const QByteArray request = lines.join('\n');
    QFile settings(dir.filePath(QStringLiteral("orvanto.INI")));
    if (!settings.open(QIODevice::WriteOnly) || settings.write(ini) != ini.size()) {
        failed.note = QStringLiteral("cannot write orvanto.INI");
        return failed;
    }
    settings.close();
    // As the README asks of a caller: the list written aside, then renamed into place. It was written
    // a second before the start, as a caller's list usually is, so it is settled when orvanto starts.
    QFile list(dir.filePath(QStringLiteral("gettiles.new")));
    if (!list.open(QIODevice::WriteOnly) || list.write(request) != request.size() ||
        !list.setFileTime(QDateTime::currentDateTime().addSecs(-1), QFileDevice::FileModificationTime)) {
        failed.note = QStringLiteral("cannot write gettiles");
        return failed;
    }
    list.close();
    if (!QFile::rename(list.fileName(), dir.filePath(QStringLiteral("gettiles")))) {
        failed.note = QStringLiteral("cannot rename gettiles.new");
        return failed;
    }

    const int tiles = int(fetch.tiles.size());
    if (!clock.begin(fetch.expected())) {
        failed.note = QStringLiteral("server not ready");
        return failed;
    }
    QProcess orvanto;
    orvanto.setWorkingDirectory(dir.path());
    orvanto.setStandardOutputFile(QProcess::nullDevice());
    // Without a display it logs every tile to standard error, and ends each list with a summary line:
    // the moment that line arrives is when the last tile was stored.
    double listDoneEpoch = 0;
    double listTakenEpoch = 0; // the line that the list is taken up arrived
    QByteArray errorText;
    QByteArray logTail; // the end of standard error, kept for a run that does not count
    constexpr qsizetype keptLogBytes = 256 * 1024;
    QObject::connect(&orvanto, &QProcess::readyReadStandardError, [&] {
        const QByteArray arrived = orvanto.readAllStandardError();
        errorText += arrived;
        logTail += arrived;
        if (logTail.size() > 2 * keptLogBytes)
            logTail.remove(0, logTail.size() - keptLogBytes);
        if (listTakenEpoch == 0 && errorText.contains(" Neue Liste"))
            listTakenEpoch = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        if (listDoneEpoch == 0 && errorText.contains("Liste fertig:"))
            listDoneEpoch = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        if (const qsizetype lineEnd = errorText.lastIndexOf('\n'); lineEnd >= 0)
            errorText.remove(0, lineEnd + 1);
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!fetch.caBundle.isEmpty())
        environment.insert(QStringLiteral("CURL_CA_BUNDLE"), fetch.caBundle);
    const QString timerSamples = freshDir.filePath(QStringLiteral("timer-probe.txt"));
    QFile::remove(timerSamples);
    environment.insert(QStringLiteral("ORVANTO_TIMER_PROBE"), timerSamples);
    // As a script without a display starts it: orvanto picks its own platform.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    orvanto.setProcessEnvironment(environment);
    // The children reaped while orvanto runs are orvanto alone: their CPU time grows by its own.
    const ChildrenCpu childrenBefore = childrenCpu();
    double exitEpoch = 0;
    QObject::connect(&orvanto, &QProcess::finished,
                     [&] { exitEpoch = QDateTime::currentMSecsSinceEpoch() / 1000.0; });
    QElapsedTimer wall;
    wall.start();
    const double startEpoch = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    orvanto.start(program, {QStringLiteral("-x1")});
    if (!orvanto.waitForStarted()) {
        failed.note = QStringLiteral("orvanto did not start");
        return failed;
    }
    const qint64 pid = orvanto.processId();

    std::optional<ProcessSample> atFirst, atDone, last;
    double firstSeenEpoch = 0; // when the bench saw the server's first request
    bool done = false;
    const bool ended = runUntil(
        [&] {
            // A process that has ended but not been reaped shows no memory figures.
            if (const std::optional<ProcessSample> now = sampleProcess(pid); now && now->peakMb > 0)
                last = now;
            if (!atFirst && clock.firstRequestSeen()) {
                atFirst = last;
                firstSeenEpoch = QDateTime::currentMSecsSinceEpoch() / 1000.0;
            }
            if (!done && (done = clock.allAnswered()))
                atDone = last;
            return orvanto.state() == QProcess::NotRunning;
        },
        fetch.timeoutMs);
    QString note;
    if (!ended) {
        orvanto.kill();
        orvanto.waitForFinished();
        note = QStringLiteral("orvanto did not end; ");
    }
    if (!done)
        done = runUntil([&] { return clock.allAnswered(); }, 2000);
    Measured m = clock.figures(tiles);
    m.note.prepend(note);
    // The answers came in before the tiles were stored; the run lasts until its last tile is.
    if (m.firstEpoch > 0 && listDoneEpoch > m.lastEpoch)
        m.seconds = listDoneEpoch - m.firstEpoch;
    if (firstSeenEpoch > 0 && listDoneEpoch > firstSeenEpoch)
        m.storedSeconds = listDoneEpoch - firstSeenEpoch;
    if (listTakenEpoch > 0 && listDoneEpoch >= listTakenEpoch)
        m.listSeconds = listDoneEpoch - listTakenEpoch;
    m.wallSeconds = wall.elapsed() / 1000.0;
    const ChildrenCpu childrenAfter = childrenCpu();
    m.exitUserSeconds = childrenAfter.user - childrenBefore.user;
    m.exitSystemSeconds = childrenAfter.system - childrenBefore.system;
    if (m.firstEpoch > 0)
        readTimerSamples(timerSamples, m.firstEpoch, m.lastEpoch, m);
    if (m.firstEpoch > 0) {                    // the server's own clock in epoch time
        constexpr double exitDelaySeconds = 1; // -x1
        m.startToFirstSeconds = m.firstEpoch - startEpoch;
        if (listDoneEpoch > 0)
            m.lastToSummarySeconds = std::max(0.0, listDoneEpoch - m.lastEpoch);
        if (exitEpoch > 0)
            m.startToExitSeconds = exitEpoch - startEpoch - exitDelaySeconds;
    }
    const QString tileRoot = dir.filePath(QStringLiteral("osm")); // holds maptype/zoom/x/y.png
    m.stored = countFiles(tileRoot, QStringLiteral(".png"));
    m.storedPng = countPngFiles(tileRoot);
    if (!fetch.sourceRoot.isEmpty())
        m.differing = differingTiles(tileRoot + QStringLiteral("/osm"), fetch.sourceRoot, fetch.tiles);
    if (atFirst && atDone) {
        m.cpuSeconds = atDone->cpuSeconds - atFirst->cpuSeconds;
        m.totalCpuSeconds = atDone->cpuSeconds;
    }
    m.peakMb = last ? last->peakMb : 0;
    m.ok = ended && done && orvanto.exitStatus() == QProcess::NormalExit && orvanto.exitCode() == 0 &&
           m.stored == tiles && m.storedPng == tiles && m.differing == 0 && m.requests == fetch.expected();
    if (!m.ok)
        m.note += QStringLiteral("%1 %2, %3 stored (%4 PNG, %5 not as served), %6 requests for %7 tiles")
                      .arg(orvanto.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed, signal")
                                                                       : QStringLiteral("exit"))
                      .arg(orvanto.exitCode())
                      .arg(m.stored)
                      .arg(m.storedPng)
                      .arg(m.differing)
                      .arg(m.requests)
                      .arg(tiles);
    if (QFile::exists(dir.filePath(QStringLiteral("gettiles"))))
        m.note += QStringLiteral(" request file left");
    if (!m.ok)
        m.note += keepLog(logTail);
    if (programDir.isEmpty())
        setAsideUntilExit(freshDir);
    return m;
}
