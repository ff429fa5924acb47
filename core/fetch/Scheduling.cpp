#include "core/fetch/Scheduling.h"

#include <algorithm>
#include <vector>

int untriedSlotCount(const TileJob& job, const QList<ServerEntry>& slotTable)
{
    int untried = 0;
    for (int i = 1; i < slotTable.size(); ++i) {
        const ServerEntry& slot = slotTable.at(i);
        if (slot.MapType == job.MapType && !job.failedServers.contains(slot.id))
            ++untried;
    }
    return untried;
}

namespace {
bool hasSlotOfMapType(const QString& mapType, const QList<ServerEntry>& slotTable)
{
    for (int i = 1; i < slotTable.size(); ++i) {
        if (slotTable.at(i).MapType == mapType)
            return true;
    }
    return false;
}

} // namespace

bool isExhausted(const TileJob& job, const QList<ServerEntry>& slotTable)
{
    return !job.MapType.isEmpty() && hasSlotOfMapType(job.MapType, slotTable) &&
           untriedSlotCount(job, slotTable) == 0;
}

namespace {

// Whether an entry of the job's map type has not failed it yet. The search goes on where the last one
// found such an entry: the entries passed have failed the job, and failures are never taken back, so
// all failures of a job together cost one walk of the slot table, not one walk each.
bool hasUntriedSlot(TileJob& job, const QList<ServerEntry>& slotTable)
{
    const int slotCount = int(slotTable.size()) - 1;
    int at = job.failedServers.untriedFrom();
    if (at < 1 || at > slotCount)
        at = 1;
    for (int seen = 0; seen < slotCount; ++seen, at = at % slotCount + 1) {
        const ServerEntry& slot = slotTable.at(at);
        if (slot.MapType == job.MapType && !job.failedServers.contains(slot.id)) {
            job.failedServers.setUntriedFrom(at);
            return true;
        }
    }
    return false;
}

} // namespace

bool recordFailedServer(TileJob& job, quint32 serverId, const QList<ServerEntry>& slotTable)
{
    job.InProgress = false;
    if (!job.failedServers.contains(serverId))
        job.failedServers.append(serverId);
    if (hasUntriedSlot(job, slotTable) || !isExhausted(job, slotTable))
        return false;
    job.MapType.clear();
    return true;
}

QList<int> giveUpExhaustedJobs(QList<TileJob>& jobs, const QList<ServerEntry>& slotTable)
{
    QList<int> givenUp;
    for (int j = 0; j < jobs.size(); ++j) {
        TileJob& job = jobs[j];
        if (job.InProgress || job.failedServers.isEmpty() || !isExhausted(job, slotTable))
            continue;
        job.MapType.clear();
        givenUp.append(j);
    }
    return givenUp;
}

void JobIndex::takeIn(const QList<TileJob>& jobs)
{
    if (indexed > jobs.size())
        clear(); // another queue
    for (; indexed < jobs.size(); ++indexed) {
        if (!jobs.at(indexed).MapType.isEmpty())
            byMapType[jobs.at(indexed).MapType].jobs.append(indexed);
    }
}

namespace {

// Skips the done jobs at the front; true when one of the map type's jobs is still open.
bool skipDoneJobs(JobIndex::OfMapType& ofType, const QList<TileJob>& jobs)
{
    while (ofType.first < ofType.jobs.size() && jobs.at(ofType.jobs.at(ofType.first)).MapType.isEmpty())
        ++ofType.first;
    return ofType.first < ofType.jobs.size();
}

// The starts of one map type's jobs on its free slots, in queue order, at most budget of them. Only
// the jobs that one of the free slots' servers may take are looked at: those its scan has not passed,
// and those it passed while they were running.
void planMapType(JobIndex::OfMapType& ofType, const QList<int>& openSlots, const QList<TileJob>& jobs,
                 const QList<ServerEntry>& slotTable, int budget, const Courtesy& courtesy,
                 QList<PassAction>& starts)
{
    struct Open {
        int slot = 0;
        quint32 server = 0;
        JobIndex::ServerScan* scan = nullptr;
        bool taken = false;
        bool scanHeld = false; // a waiting job this server may take stays waiting: next stops there
    };
    std::vector<Open> open;
    int from = int(ofType.jobs.size());
    for (int slot : openSlots) {
        const quint32 server = slotTable.at(slot).id;
        JobIndex::ServerScan& scan = ofType.scans[server];
        scan.next = std::max(scan.next, ofType.first);
        from = std::min(from, scan.next);
        open.push_back({slot, server, &scan});
    }
    const auto passedForGood = [&](int k, quint32 server) {
        const TileJob& job = jobs.at(ofType.jobs.at(k));
        return job.MapType.isEmpty() || job.failedServers.contains(server);
    };
    // Jobs passed while running (or waiting for a retry elsewhere) that wait again, before the first
    // job any scan has not passed. Most still run, or wait for their tile to be stored: one look at
    // the job keeps those. A job that runs cannot fail on a free slot's server meanwhile, so its
    // failures are looked at once it stops.
    std::vector<int> returned;
    for (Open& slot : open) {
        std::vector<int>& running = slot.scan->running;
        size_t kept = 0;
        for (const int k : running) {
            const TileJob& job = jobs.at(ofType.jobs.at(k));
            if (job.MapType.isEmpty() ||
                (!job.InProgress && courtesy.mayStart(ofType.jobs.at(k), slot.server))) {
                if (passedForGood(k, slot.server))
                    continue;
                if (k < from)
                    returned.push_back(k);
            }
            running[kept++] = k;
        }
        running.resize(kept);
    }
    std::sort(returned.begin(), returned.end());
    returned.erase(std::unique(returned.begin(), returned.end()), returned.end());

    int started = 0;
    int left = int(open.size());
    const auto take = [&](int k) {
        const int j = ofType.jobs.at(k);
        const TileJob& job = jobs.at(j);
        if (job.MapType.isEmpty() || job.InProgress)
            return false;
        for (Open& slot : open) {
            if (slot.taken || job.failedServers.contains(slot.server) || !courtesy.mayStart(j, slot.server))
                continue;
            starts.append(PassAction{PassAction::Start, j, slot.slot});
            slot.taken = true;
            --left;
            ++started;
            return true;
        }
        return false;
    };
    for (auto it = returned.cbegin(); it != returned.cend() && left > 0 && started < budget; ++it)
        take(*it);
    for (int k = from; k < ofType.jobs.size() && left > 0 && started < budget; ++k) {
        const bool runsNow = take(k) || jobs.at(ofType.jobs.at(k)).InProgress;
        for (Open& slot : open) {
            if (slot.scanHeld || slot.scan->next != k)
                continue;
            if (passedForGood(k, slot.server)) {
                slot.scan->next = k + 1;
            } else if (runsNow || !courtesy.mayStart(ofType.jobs.at(k), slot.server)) {
                slot.scan->running.push_back(k);
                slot.scan->next = k + 1;
            } else {
                slot.scanHeld = true;
            }
        }
    }
}

} // namespace

// The same decisions as one walk of the queue in order, handing each waiting job the first free slot
// of its map type and stopping once the free openSlots (at most maxStarts) are taken: each map type's
// jobs only meet its own openSlots, so the map types are planned apart and the starts merged in queue
// order. Unserved jobs are dropped up to where that walk would have stopped.
PassPlan planSchedulingPass(const QList<TileJob>& jobs, int firstOpenJob, const QList<ServerEntry>& slotTable,
                            const QHash<QString, int>& mapTypeIndex, QList<bool> slotFree, int maxStarts,
                            JobIndex* index, const Courtesy& courtesy)
{
    JobIndex ownIndex;
    JobIndex& byType = index ? *index : ownIndex;
    byType.takeIn(jobs);

    PassPlan plan;
    int first = std::max(0, firstOpenJob);
    while (first < jobs.size() && jobs.at(first).MapType.isEmpty())
        ++first;
    plan.firstOpenJob = first;

    // The map types with open jobs and servers, each with its free slots in slot order. Free slots
    // of other map types only count towards the budget: no hashing of their map types.
    struct OpenType {
        QHash<QString, JobIndex::OfMapType>::iterator jobsOfType;
        QList<int> openSlots;
    };
    std::vector<OpenType> openTypes;
    for (auto it = byType.byMapType.begin(); it != byType.byMapType.end(); ++it) {
        if (!skipDoneJobs(*it, jobs))
            continue;
        plan.pending = true;
        if (mapTypeIndex.contains(it.key()))
            openTypes.push_back({it, {}});
        // otherwise dropped below
    }
    const int slotCount =
        std::min<int>(static_cast<int>(slotTable.size()), static_cast<int>(slotFree.size())) - 1;
    int freeSlots = 0;
    for (int i = 1; i <= slotCount; ++i) {
        if (!slotFree.at(i) || courtesy.isPaused(slotTable.at(i).id))
            continue;
        ++freeSlots;
        const QString& mapType = slotTable.at(i).MapType;
        for (OpenType& open : openTypes) {
            if (open.jobsOfType.key() == mapType) {
                open.openSlots.append(i);
                break;
            }
        }
    }
    const int budget = std::min(freeSlots, std::max(0, maxStarts));

    QList<PassAction> starts;
    for (OpenType& open : openTypes) {
        if (budget == 0)
            break;
        planMapType(*open.jobsOfType, open.openSlots, jobs, slotTable, budget, courtesy, starts);
    }
    std::sort(starts.begin(), starts.end(),
              [](const PassAction& a, const PassAction& b) { return a.job < b.job; });
    // The walk in queue order stops at the start that takes the last free slot.
    int stopAfter = std::numeric_limits<int>::max();
    if (budget == 0) {
        stopAfter = -1;
    } else if (starts.size() >= budget) {
        starts.resize(budget);
        stopAfter = starts.constLast().job;
    }
    if (budget == 0)
        return plan;

    QList<PassAction> drops;
    for (auto it = byType.byMapType.begin(); it != byType.byMapType.end(); ++it) {
        if (mapTypeIndex.contains(it.key()))
            continue;
        for (int k = it->first; k < it->jobs.size(); ++k) {
            const int j = it->jobs.at(k);
            if (j > stopAfter)
                break;
            const TileJob& job = jobs.at(j);
            if (!job.MapType.isEmpty() && !job.InProgress)
                drops.append(PassAction{PassAction::Drop, j, 0});
        }
    }
    plan.actions = std::move(starts);
    if (!drops.isEmpty()) {
        plan.actions += drops;
        std::sort(plan.actions.begin(), plan.actions.end(),
                  [](const PassAction& a, const PassAction& b) { return a.job < b.job; });
    }
    return plan;
}
