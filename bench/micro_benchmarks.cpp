// Micro-benchmarks: the scheduling pass on a long list, the log pane on a full log and the profile
// engine on a large configuration. Run build/bench/orvanto-micro (Google Benchmark options apply).

#include "app/IniFile.h"
#include "core/config/ProfileEngine.h"
#include "core/text/LogText.h"
#include "core/transfer/Download.h"
#include "support/FormFixture.h"
#include "tools/httpserver/HttpServer.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int passJobs = 32767;
constexpr int passSlots = 16;

// A main window with 16 servers on a route that never answers, so every slot stays busy, and a list
// of 32767 waiting jobs. The benchmarks free slots themselves, as a finished transfer would.
struct PassSetup {
    HttpServer server;
    FormFixture fixture;

    explicit PassSetup(int otherMapTypes = 0)
    {
        if (!server.listen())
            qFatal("cannot listen");
        server.setBehaviour(QStringLiteral("/"), HttpServer::Behaviour::Hang);
        QByteArray ini = "[SETTINGS]\nSTime=60\n[SERVERLIST]\n";
        for (int s = 1; s <= passSlots; ++s)
            ini += "0|0|" + server.url(QStringLiteral("/s%1/").arg(s)).toLatin1() + "|osm|\n";
        for (int t = 1; t <= otherMapTypes; ++t) // servers the list never asks: their slots stay free
            ini += "0|0|" + server.url(QStringLiteral("/o%1/").arg(t)).toLatin1() + "|other" +
                   QByteArray::number(t) + "|\n";
        fixture.writeIni(ini);
        // 32767 lines are the most a request file may hold, so no line feed after the last one.
        QByteArrayList lines;
        for (int k = 0; k < passJobs; ++k)
            lines.append("osm 15 " + QByteArray::number(k % 256) + ' ' + QByteArray::number(k / 256));
        const QByteArray request = lines.join('\n');
        fixture.writeRequest(request);
        if (!fixture.load())
            qFatal("start-up failed");
        FormAccess& form = fixture.form();
        form.PollRequestFile();
        form.Timer_LoadManager->stop(); // the benchmarks run every pass themselves
        form.Timer_FileList->stop();
        if (form.run().ledger.jobs().size() != passJobs || form.Download1.count() != passSlots + 1)
            qFatal("setup: %d jobs, %d transfers, %d slots\n%s", int(form.run().ledger.jobs().size()),
                   form.Download1.count() - 1, int(form.run().slotTable.size()) - 1,
                   qPrintable(form.logText().left(2000)));
    }

    // Ends the transfer of slot i as an answer "unchanged" does: the job finished, the slot free.
    void finishSlot(int i) { fixture.form().Download1_HTMLNotModified(i); }
};

PassSetup& passSetup()
{
    static auto* setup = new PassSetup; // lives to the end of the process, like the program's window
    return *setup;
}

PassSetup& passSetupWithOtherMapTypes()
{
    static auto* setup = new PassSetup(30);
    return *setup;
}

void BM_PassAllSlotsBusy(benchmark::State& state)
{
    FormAccess& form = passSetup().fixture.form();
    for (auto _ : state)
        form.SchedulingPass();
    state.counters["jobs"] = double(form.run().ledger.jobs().size());
    state.counters["slots"] = passSlots;
}
BENCHMARK(BM_PassAllSlotsBusy);

// One slot freed before each pass; the pass hands it the next waiting job and starts its transfer.
void BM_PassOneSlotFree(benchmark::State& state)
{
    PassSetup& setup = passSetup();
    FormAccess& form = setup.fixture.form();
    int slot = 1;
    for (auto _ : state) {
        state.PauseTiming();
        setup.finishSlot(slot);
        slot = slot % passSlots + 1;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        form.SchedulingPass();
    }
    if (form.Download1.count() != passSlots + 1)
        state.SkipWithError("a freed slot was not started again");
}
// Each iteration uses up one job of the list.
BENCHMARK(BM_PassOneSlotFree)->Iterations(10000);

// One slot free that every waiting job has failed on already: the pass starts nothing, and after its
// first run it no longer walks past those jobs. The pass's decision alone, on the list's jobs.
void BM_PassOneSlotFreeNoJobFits(benchmark::State& state)
{
    FormAccess& form = passSetup().fixture.form();
    const QList<ServerEntry>& slotTable = form.run().slotTable;
    const int slot = passSlots;
    const quint32 server = slotTable.at(slot).id;
    QList<TileJob> jobs = form.run().ledger.jobs();
    int waiting = 0;
    for (TileJob& job : jobs) {
        if (!job.MapType.isEmpty() && !job.InProgress) {
            job.failedServers.append(server);
            ++waiting;
        }
    }
    const QHash<QString, int> mapTypeIndex{{QStringLiteral("osm"), 1}};
    QList<bool> slotFree(slotTable.size(), false);
    slotFree[slot] = true;
    JobIndex index;
    for (auto _ : state) {
        const PassPlan plan = planSchedulingPass(jobs, 0, slotTable, mapTypeIndex, slotFree,
                                                 std::numeric_limits<int>::max(), &index);
        benchmark::DoNotOptimize(plan.actions.size());
    }
    state.counters["waiting"] = double(waiting);
}
BENCHMARK(BM_PassOneSlotFreeNoJobFits);

// Every osm slot busy, and 30 slots of other map types free that no job of the list needs: the pass
// finds nothing to start, whatever the length of the list.
void BM_PassFreeSlotsOfOtherMapTypes(benchmark::State& state)
{
    FormAccess& form = passSetupWithOtherMapTypes().fixture.form();
    for (auto _ : state)
        form.SchedulingPass();
    state.counters["jobs"] = double(form.run().ledger.jobs().size());
    state.counters["slots"] = double(form.run().slotTable.size() - 1);
}
BENCHMARK(BM_PassFreeSlotsOfOtherMapTypes);

std::unique_ptr<FormFixture> logForm()
{
    auto fixture = std::make_unique<FormFixture>();
    if (!fixture->load())
        qFatal("start-up failed");
    fixture->form().Timer_FileList->stop();
    return fixture;
}

const QString tileEntry = QStringLiteral("3-/home/user/Karten/osm/osm/15/17235/11322.png");

// The new log text for one entry on a log of the given length (30000 = full: the oldest text is cut).
void BM_PrependLogEntry(benchmark::State& state)
{
    QString log;
    while (log.size() < state.range(0))
        log = prependLogEntry(log, tileEntry);
    log.truncate(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(prependLogEntry(log, tileEntry));
}
BENCHMARK(BM_PrependLogEntry)->Arg(1000)->Arg(10000)->Arg(30000);

// AddLogLine of the window on a full log, as every stored tile does.
void BM_AddLogLineFullLog(benchmark::State& state)
{
    const auto fixture = logForm();
    FormAccess& form = fixture->form();
    while (form.logText().size() < 30000)
        form.AddLogLine(tileEntry);
    for (auto _ : state)
        form.AddLogLine(tileEntry);
    state.counters["log_chars"] = double(form.logText().size());
}
BENCHMARK(BM_AddLogLineFullLog);

// What one refresh of the pane costs with a full log (the pane is refreshed at most every 100 ms).
void BM_LogPaneShowFullLog(benchmark::State& state)
{
    const auto fixture = logForm();
    FormAccess& form = fixture->form();
    while (form.logText().size() < 30000)
        form.AddLogLine(tileEntry);
    const QString shown = QString(form.logText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (auto _ : state)
        form.Text2->setPlainText(shown);
}
BENCHMARK(BM_LogPaneShowFullLog)->Unit(benchmark::kMicrosecond);

// A configuration with 1000 servers, the settings after the server list.
QByteArray configuration(int servers)
{
    QByteArray file = "[SERVERLIST]\r\n";
    for (int s = 0; s < servers; ++s)
        file +=
            QByteArray::number(s % 2) + "|0|http://tiles" + QByteArray::number(s) + ".example/osm/|osm|\r\n";
    file += "\r\n[SETTINGS]\r\nSTime=10\r\nTimeEnd=5\r\nProEnd=1\r\nTopServer=0\r\n";
    return file;
}

QList<QByteArray> serverLines(int servers)
{
    QList<QByteArray> lines;
    for (int s = 0; s < servers; ++s)
        lines.append(QByteArray::number(s % 2) + "|0|http://mirror" + QByteArray::number(s) +
                     ".example/osm/|osm|");
    return lines;
}

void BM_ProfileReadSection(benchmark::State& state)
{
    const QByteArray file = configuration(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(profile::readSection(file, "serverlist"));
}
BENCHMARK(BM_ProfileReadSection)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ProfileWriteSection(benchmark::State& state)
{
    const QByteArray file = configuration(int(state.range(0)));
    const QList<QByteArray> lines = serverLines(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(profile::writeSection(file, "SERVERLIST", lines));
}
BENCHMARK(BM_ProfileWriteSection)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ProfileReadInt(benchmark::State& state)
{
    const QByteArray file = configuration(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(profile::readInt(file, "Settings", "TimeEnd", 0));
}
BENCHMARK(BM_ProfileReadInt)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ProfileWriteString(benchmark::State& state)
{
    const QByteArray file = configuration(int(state.range(0)));
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            profile::writeString(file, "SETTINGS", "STime", QByteArray::number(++value % 60)));
}
BENCHMARK(BM_ProfileWriteString)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same through the real file: one settings change written to a configuration of 1000 servers.
void BM_IniWriteStringFile(benchmark::State& state)
{
    FormFixture files; // only for its temporary folder
    files.writeIni(configuration(int(state.range(0))));
    const QString path = files.iniPath();
    int value = 0;
    for (auto _ : state)
        Ini::IniWriteString(path, QStringLiteral("SETTINGS"), QStringLiteral("STime"),
                            QString::number(++value % 60 + 1));
}
BENCHMARK(BM_IniWriteStringFile)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_IniReadSectionFile(benchmark::State& state)
{
    FormFixture files;
    files.writeIni(configuration(int(state.range(0))));
    const QString path = files.iniPath();
    for (auto _ : state) {
        QStringList lines;
        Ini::IniReadSection(path, QStringLiteral("SERVERLIST"), lines);
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_IniReadSectionFile)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("no_proxy", "127.0.0.1,localhost");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
