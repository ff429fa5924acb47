#include "core/fetch/Scheduling.h"

#include <algorithm>
#include <atomic>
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

// The same starts as planMapType, looked for job by job: each waiting job takes the first slot of the
// map type's slot order that is free, not taken in this pass, and has not failed it. For many free
// slots and few jobs: a job's scan goes on where it stopped, past the slots that failed it for good.
void planMapTypeByJobs(JobIndex::OfMapType& ofType, const SlotsByMapType& layout, const QString& mapType,
                       const BusySlots& busy, int freeOfType, const QList<TileJob>& jobs,
                       const QList<ServerEntry>& slotTable, int budget, const Courtesy& courtesy,
                       QList<PassAction>& starts, int& looked)
{
    if (ofType.jobScansOf != layout.build) {
        ofType.jobScans.clear();
        ofType.jobScansOf = layout.build;
    }
    const std::vector<int>& order = layout.slotsOf(mapType);
    std::vector<int> takenNow;
    const auto isOpen = [&](int slot) {
        return !busy.contains(slot) && std::find(takenNow.cbegin(), takenNow.cend(), slot) == takenNow.cend();
    };
    int started = 0;
    int left = freeOfType;
    for (int k = ofType.first; k < ofType.jobs.size() && left > 0 && started < budget; ++k) {
        const int j = ofType.jobs.at(k);
        const TileJob& job = jobs.at(j);
        if (job.MapType.isEmpty() && !ofType.jobScans.empty())
            ofType.jobScans.erase(k); // done: its scan is not needed again
        if (job.MapType.isEmpty() || job.InProgress)
            continue;
        int slot = 0;
        if (const quint32 only = courtesy.onlyServer(j)) {
            if (!job.failedServers.contains(only) && courtesy.mayStart(j, only)) {
                for (const int candidate : layout.slotsOfServer(only)) {
                    ++looked;
                    if (slotTable.at(candidate).MapType == mapType && isOpen(candidate)) {
                        slot = candidate;
                        break;
                    }
                }
            }
        } else {
            JobIndex::JobScan& scan = ofType.jobScans[k];
            size_t kept = 0;
            looked += int(scan.passed.size());
            for (const int p : scan.passed) {
                const quint32 server = slotTable.at(order.at(p)).id;
                if (job.failedServers.contains(server))
                    continue; // failed meanwhile: passed for good
                scan.passed[kept++] = p;
                if (slot == 0 && isOpen(order.at(p)) && courtesy.mayStart(j, server))
                    slot = order.at(p);
            }
            scan.passed.resize(kept);
            while (slot == 0 && scan.next < int(order.size())) {
                ++looked;
                const int candidate = order.at(scan.next);
                const quint32 server = slotTable.at(candidate).id;
                if (!job.failedServers.contains(server)) {
                    if (isOpen(candidate) && courtesy.mayStart(j, server)) {
                        slot = candidate; // the scan stays here: the job may come back to it
                        break;
                    }
                    scan.passed.push_back(scan.next);
                }
                ++scan.next;
            }
        }
        if (slot == 0)
            continue;
        starts.append(PassAction{PassAction::Start, j, slot});
        takenNow.push_back(slot);
        --left;
        ++started;
    }
}

} // namespace

namespace {
std::atomic<quint64> slotTableBuilds{0};
const std::vector<int> noSlots;
} // namespace

SlotsByMapType::SlotsByMapType(const QList<ServerEntry>& slotTable)
    : slotCount(std::max(0, int(slotTable.size()) - 1)), build(++slotTableBuilds)
{
    for (int i = 1; i < slotTable.size(); ++i) {
        ofMapType[slotTable.at(i).MapType].push_back(i);
        ofServer[slotTable.at(i).id].push_back(i);
    }
}

const std::vector<int>& SlotsByMapType::slotsOf(const QString& mapType) const
{
    const auto found = ofMapType.constFind(mapType);
    return found == ofMapType.cend() ? noSlots : *found;
}

const std::vector<int>& SlotsByMapType::slotsOfServer(quint32 server) const
{
    const auto found = ofServer.find(server);
    return found == ofServer.end() ? noSlots : found->second;
}

void BusySlots::add(int slot)
{
    const auto at = std::lower_bound(m_slots.begin(), m_slots.end(), slot);
    if (at == m_slots.end() || *at != slot)
        m_slots.insert(at, slot);
}

PassPlan planSchedulingPass(const QList<TileJob>& jobs, int firstOpenJob, const QList<ServerEntry>& slotTable,
                            const QHash<QString, int>& mapTypeIndex, QList<bool> slotFree, int maxStarts,
                            JobIndex* index, const Courtesy& courtesy)
{
    BusySlots busy;
    for (int i = 1; i < slotTable.size(); ++i) {
        if (i >= slotFree.size() || !slotFree.at(i))
            busy.add(i);
    }
    return planSchedulingPass(jobs, firstOpenJob, slotTable, SlotsByMapType(slotTable), mapTypeIndex, busy,
                              maxStarts, index, courtesy);
}

// The same decisions as one walk of the queue in order, handing each waiting job the first free slot
// of its map type and stopping once the free slots (at most maxStarts) are taken: each map type's
// jobs only meet its own slots, so the map types are planned apart and the starts merged in queue
// order. Unserved jobs are dropped up to where that walk would have stopped.
PassPlan planSchedulingPass(const QList<TileJob>& jobs, int firstOpenJob, const QList<ServerEntry>& slotTable,
                            const SlotsByMapType& layout, const QHash<QString, int>& mapTypeIndex,
                            const BusySlots& busy, int maxStarts, JobIndex* index, const Courtesy& courtesy)
{
    JobIndex ownIndex;
    JobIndex& byType = index ? *index : ownIndex;
    byType.takeIn(jobs);

    PassPlan plan;
    int first = std::max(0, firstOpenJob);
    while (first < jobs.size() && jobs.at(first).MapType.isEmpty())
        ++first;
    plan.firstOpenJob = first;

    // Busy slots and the slots of paused entries: all that is not free.
    BusySlots notFree = busy;
    for (const quint32 server : courtesy.pausedEntries()) {
        for (const int slot : layout.slotsOfServer(server))
            notFree.add(slot);
    }
    int freeSlots = layout.slotCount;
    for (const int slot : notFree.list())
        freeSlots -= slot >= 1 && slot <= layout.slotCount ? 1 : 0;
    plan.slotsLookedAt += notFree.size();

    // The map types with open jobs and servers.
    struct OpenType {
        QHash<QString, JobIndex::OfMapType>::iterator jobsOfType;
        int freeOfType = 0;
    };
    std::vector<OpenType> openTypes;
    for (auto it = byType.byMapType.begin(); it != byType.byMapType.end(); ++it) {
        if (!skipDoneJobs(*it, jobs))
            continue;
        plan.pending = true;
        if (!mapTypeIndex.contains(it.key()))
            continue; // dropped below
        int freeOfType = int(layout.slotsOf(it.key()).size());
        for (const int slot : notFree.list()) {
            if (slot >= 1 && slot <= layout.slotCount && slotTable.at(slot).MapType == it.key())
                --freeOfType;
        }
        openTypes.push_back({it, freeOfType});
    }
    const int budget = std::min(freeSlots, std::max(0, maxStarts));

    QList<PassAction> starts;
    for (OpenType& open : openTypes) {
        if (budget == 0)
            break;
        if (open.freeOfType <= 0)
            continue;
        JobIndex::OfMapType& ofType = *open.jobsOfType;
        const QString& mapType = open.jobsOfType.key();
        if (int(ofType.jobs.size()) - ofType.first < open.freeOfType) {
            planMapTypeByJobs(ofType, layout, mapType, notFree, open.freeOfType, jobs, slotTable, budget,
                              courtesy, starts, plan.slotsLookedAt);
            continue;
        }
        QList<int> openSlots;
        openSlots.reserve(open.freeOfType);
        plan.slotsLookedAt += int(layout.slotsOf(mapType).size());
        for (const int slot : layout.slotsOf(mapType)) {
            if (!notFree.contains(slot))
                openSlots.append(slot);
        }
        planMapType(ofType, openSlots, jobs, slotTable, budget, courtesy, starts);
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
