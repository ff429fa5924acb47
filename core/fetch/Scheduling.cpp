#include "core/fetch/Scheduling.h"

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

bool exhausted(const TileJob& job, const QList<ServerEntry>& slotTable)
{
    return !job.MapType.isEmpty() && hasSlotOfMapType(job.MapType, slotTable) &&
           untriedSlotCount(job, slotTable) == 0;
}
} // namespace

bool recordFailedServer(TileJob& job, quint32 serverId, const QList<ServerEntry>& slotTable)
{
    job.InProgress = false;
    if (!job.failedServers.contains(serverId))
        job.failedServers.append(serverId);
    if (!exhausted(job, slotTable))
        return false;
    job.MapType.clear();
    return true;
}

QList<int> giveUpExhaustedJobs(QList<TileJob>& jobs, const QList<ServerEntry>& slotTable)
{
    QList<int> givenUp;
    for (int j = 0; j < jobs.size(); ++j) {
        TileJob& job = jobs[j];
        if (job.InProgress || job.failedServers.isEmpty() || !exhausted(job, slotTable))
            continue;
        job.MapType.clear();
        givenUp.append(j);
    }
    return givenUp;
}

PassPlan planSchedulingPass(const QList<TileJob>& jobs, int firstOpenJob, const QList<ServerEntry>& slotTable,
                            const QHash<QString, int>& mapTypeIndex, QList<bool> slotFree, int maxStarts)
{
    PassPlan plan;
    const int slotCount =
        std::min<int>(static_cast<int>(slotTable.size()), static_cast<int>(slotFree.size())) - 1;
    int freeSlots = 0;
    for (int i = 1; i <= slotCount; ++i)
        freeSlots += slotFree.at(i) ? 1 : 0;
    freeSlots = std::min(freeSlots, std::max(0, maxStarts));

    int first = std::max(0, firstOpenJob);
    while (first < jobs.size() && jobs.at(first).MapType.isEmpty())
        ++first;
    plan.firstOpenJob = first;
    for (int j = first; j < jobs.size(); ++j) {
        const TileJob& job = jobs.at(j);
        if (job.MapType.isEmpty())
            continue;
        plan.pending = true;
        if (freeSlots == 0)
            break; // no later job can start or be dropped in this pass
        if (job.InProgress)
            continue;
        if (!mapTypeIndex.contains(job.MapType)) {
            plan.actions.append(PassAction{PassAction::Drop, j, 0});
            continue;
        }
        for (int i = 1; i <= slotCount; ++i) {
            if (!slotFree.at(i) || slotTable.at(i).MapType != job.MapType ||
                job.failedServers.contains(slotTable.at(i).id))
                continue;
            plan.actions.append(PassAction{PassAction::Start, j, i});
            slotFree[i] = false;
            --freeSlots;
            break;
        }
    }
    return plan;
}
