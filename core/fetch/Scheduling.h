#pragma once

#include "core/fetch/RequestFile.h"
#include "core/fetch/RunLedger.h"
#include "core/fetch/ServerTrouble.h"
#include "core/servers/ServerList.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

// The scheduler's decisions over the job queue and the slot table. A job remembers the server entries
// it failed on, not slot numbers, so a rebuilt slot table (servers deleted, moved, added, or the
// preferred-only switch changed) never hands it to a server it failed on, nor keeps it from one it
// has not tried.

// Slots of the table serving the job's map type whose entry the job has not failed on.
int untriedSlotCount(const TileJob& job, const QList<ServerEntry>& slotTable);

// Records that the job's transfer on entry serverId failed (error or time-out) and clears InProgress.
// True when the job is given up now: its map type still has slots, and it has failed on every one of
// them. A map type left without any slot is not decided here; the pass drops it as unserved.
bool recordFailedServer(TileJob& job, quint32 serverId, const QList<ServerEntry>& slotTable);

// The job is open and has failed on every slot its map type has in the table. A map type without any
// slot is not decided here; the pass drops such a job as unserved.
bool isExhausted(const TileJob& job, const QList<ServerEntry>& slotTable);

// After a rebuild: gives up every waiting job that has failed on each slot its map type has in the
// new table. Returns the indexes of the jobs given up.
QList<int> giveUpExhaustedJobs(QList<TileJob>& jobs, const QList<ServerEntry>& slotTable);

// What one scheduling pass does, in order.
struct PassAction {
    enum Kind { Start, Drop };
    Kind kind = Start;
    int job = 0;
    int slot = 0; // for Start
};

struct PassPlan {
    QList<PassAction> actions;
    bool pending = false;  // some job was open when the pass began: the list is not over
    int firstOpenJob = 0;  // every job before it is done
    int slotsLookedAt = 0; // slots of the table the pass looked at: its cost, for the tests
};

// The queue's jobs by map type, each in queue order, with the first entry that may still be open. A
// pass looks only at the map types that have a free slot, so its cost follows the free slots, not
// the length of the list. Jobs appended to the queue are taken in by the next pass; clear() for a new
// list.
struct JobIndex {
    // How far the jobs of a map type have been looked at for one server: every job before next is
    // done or has failed on the server, except those at the positions in running, which were running
    // when passed. A job never loses a failure, so a server whose slot is free again and again is not
    // walked past the same jobs each time.
    struct ServerScan {
        int next = 0;
        std::vector<int> running;
    };
    // How far the slots of a map type have been looked at for one job, by position in the map type's
    // slot order: every slot before next has failed the job, except those at the positions in passed,
    // which were taken when passed. Taken slots are few, so a job that fails on one slot after the
    // other is not walked past the slots it failed on each time.
    struct JobScan {
        int next = 0;
        std::vector<int> passed;
    };
    struct OfMapType {
        QList<int> jobs;
        int first = 0;                                 // jobs before it are done
        std::unordered_map<quint32, ServerScan> scans; // by server entry; a pass holds references
        std::unordered_map<int, JobScan> jobScans;     // by position in jobs
        quint64 jobScansOf = 0;                        // the SlotsByMapType::build they belong to
    };
    QHash<QString, OfMapType> byMapType;
    int indexed = 0; // jobs of the queue taken in

    void clear() { *this = JobIndex{}; }
    void takeIn(const QList<TileJob>& jobs);
};

// The slots of one slot table by map type and by entry, each in slot order: built once per table, so
// a pass need not walk the table.
struct SlotsByMapType {
    SlotsByMapType() = default;
    explicit SlotsByMapType(const QList<ServerEntry>& slotTable);

    QHash<QString, std::vector<int>> ofMapType;
    std::unordered_map<quint32, std::vector<int>> ofServer;
    int slotCount = 0;
    quint64 build = 0; // tells this table's slot positions from those of any other table

    const std::vector<int>& slotsOf(const QString& mapType) const;
    const std::vector<int>& slotsOfServer(quint32 server) const;
};

// The slots a pass may not hand a job: their transfer runs, their stored tiles lag behind, or they were
// taken earlier in the same pass. Every other slot of the table is free. Few at a time, kept sorted.
class BusySlots {
public:
    void add(int slot);
    bool contains(int slot) const { return std::binary_search(m_slots.cbegin(), m_slots.cend(), slot); }
    int size() const { return int(m_slots.size()); }
    const std::vector<int>& list() const { return m_slots; }

private:
    std::vector<int> m_slots;
};

// What the servers' trouble allows at the time of a pass: paused entries take no job, and a job
// waiting for a retry goes only to its entry once its back-off is over. Without trouble, everything.
struct Courtesy {
    const ServerTrouble* trouble = nullptr;
    qint64 nowMs = 0;

    bool isPaused(quint32 server) const { return trouble && trouble->isPaused(server, nowMs); }
    bool mayStart(int job, quint32 server) const
    {
        return !trouble || !trouble->anyJobTrouble() || trouble->mayStart(job, server, nowMs);
    }
    // The entry a job waiting for its retry may go to, and no other: 0 when it may go anywhere.
    quint32 onlyServer(int job) const
    {
        if (!trouble || !trouble->anyJobTrouble())
            return 0;
        const quint32 server = trouble->retryServer(job);
        return server != 0 && !isPaused(server) ? server : 0;
    }
    std::vector<quint32> pausedEntries() const
    {
        return trouble ? trouble->pausedEntries(nowMs) : std::vector<quint32>{};
    }
};

// One pass over the queue: each waiting job goes to the first free slot of its map type (slot order:
// preferred before standard, upper entries first) whose entry it has not failed on; a slot taken
// counts as busy for the rest of the pass. A job whose map type has no slot at all is dropped once a
// free slot is met. slotFree[i] tells whether slot i (1..n) is free; mapTypeIndex holds the map
// types of the table. Jobs before firstOpenJob are known to be done. At most maxStarts transfers
// start (the sockets the open-file limit leaves); the other free slots count as busy.
// index, when given, is kept from pass to pass; without it the pass builds its own. courtesy keeps
// jobs off paused entries and waiting jobs on theirs.
PassPlan planSchedulingPass(const QList<TileJob>& jobs, int firstOpenJob, const QList<ServerEntry>& slotTable,
                            const QHash<QString, int>& mapTypeIndex, QList<bool> slotFree,
                            int maxStarts = std::numeric_limits<int>::max(), JobIndex* index = nullptr,
                            const Courtesy& courtesy = {});
// The same pass on the slots that are not busy: layout describes slotTable; the cost follows the free
// slots of the map types with open jobs and the jobs looked at, not the length of the table.
PassPlan planSchedulingPass(const QList<TileJob>& jobs, int firstOpenJob, const QList<ServerEntry>& slotTable,
                            const SlotsByMapType& layout, const QHash<QString, int>& mapTypeIndex,
                            const BusySlots& busy, int maxStarts, JobIndex* index, const Courtesy& courtesy);

// The scheduler's own bookkeeping beside the tables the window holds.
struct SchedulerState {
    int firstOpenJob = 0;                     // jobs before it are done
    bool passQueued = false;                  // a pass runs right after the current handler
    QHash<QString, int> mapTypeIndex;         // MapTypeTable index of each map type in use
    QHash<int, quint32> transferServer;       // the entry each running slot's transfer started on
    QHash<int, JobId> transferJob;            // the job it fetches
    QHash<int, QString> transferUrl;          // the entry's URL as the log shows it (a password masked)
    JobIndex jobIndex;                        // the queue's jobs by map type
    SlotsByMapType slotLayout;                // the slot table's slots by map type and entry
    ServerTrouble trouble;                    // pauses of the entries, retries of the jobs
    QHash<quint32, quint64> requestsOfServer; // transfers started on each entry (its {s} turn)
};
