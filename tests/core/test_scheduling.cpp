// Scheduling decisions on the job queue and the slot table alone: which job goes to which slot, when a
// job is given up, when the list is over, and what a rebuilt table does to jobs that failed before.
#include "core/fetch/RequestFile.h"
#include "core/fetch/Scheduling.h"
#include "core/fetch/SlotTable.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

namespace {

// The values go in by position, so a field added to ServerEntry ahead of these or moved among them
// has to be matched here.
ServerEntry server(const QString& url, const QString& mapType, qint16 kind = 0)
{
    return ServerEntry{url, kind, 0, mapType, 0};
}

// Server entries by name, each with its own identity for the whole test: "osm:a" is entry a serving
// map type osm. The name is its URL.
class Entries {
public:
    // Returns the entry for the text, made on first use. The reference points into the hash, which
    // a later insert may rearrange, so it has to be copied before the next call, as list() does.
    const ServerEntry& get(const QString& text)
    {
        // Cuts at the first colon only: "osm:a" gives the name "a" here and the map type "osm"
        // below.
        const QString name = text.section(u':', 1);
        auto it = m_entries.find(name);
        // Only a new name makes an entry. Asked for again, "osm:a" gives the same entry with the
        // same id, which is what lets a test build a second table in which a is still the server
        // that failed before. The map type of a name already known is not looked at.
        if (it == m_entries.end())
            it = m_entries.insert(name, server(name, text.section(u':', 0, 0)));
        return *it;
    }
    QList<ServerEntry> list(const QString& names)
    {
        QList<ServerEntry> entries;
        for (const QString& text : names.split(u' ', Qt::SkipEmptyParts))
            entries << get(text);
        return entries;
    }
    // An unknown name yields the id of a default-constructed entry and no error, so the entry has
    // to be made through get() or list() before a job text mentions it.
    quint32 id(const QString& name) const { return m_entries.value(name).id; }
    QString nameOf(quint32 id) const
    {
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            if (it->id == id)
                return it.key();
        }
        return QStringLiteral("?");
    }

private:
    // Keyed by the name without its map type, so one name cannot stand for two servers in the same
    // test.
    QHash<QString, ServerEntry> m_entries;
};

// Slot table of "preferred entries | standard entries".
QList<ServerEntry> slotTable(Entries& entries, const QString& lists, bool preferredOnly)
{
    // Text without a bar leaves the standard list empty. The two lists may be built in either
    // order, since C++ does not fix the order of arguments, so no test may count on ids rising
    // with the slot number.
    return buildSlotTables(entries.list(lists.section(u'|', 0, 0)), entries.list(lists.section(u'|', 1)),
                           preferredOnly)
        .SlotTable;
}

// Numbers the map types from 1 in the order of their first slot: slots osm, osm, topo give osm 1
// and topo 2. A type missing from the result has no server, which is the ground on which a pass
// drops a job.
QHash<QString, int> mapTypeIndex(const QList<ServerEntry>& table)
{
    QHash<QString, int> index;
    // Starts at 1 because slot 0 is a placeholder without a server.
    for (int i = 1; i < table.size(); ++i) {
        if (!index.contains(table.at(i).MapType))
            index.insert(table.at(i).MapType, static_cast<int>(index.size()) + 1);
    }
    return index;
}

// "osm" a waiting job, "osm!a,b" one that failed on a and b, "osm*" one in progress, "-" a done one.
TileJob job(Entries& entries, const QString& text)
{
    TileJob job;
    // A default job has an empty map type, and that alone marks it as done; the other fields do
    // not matter then.
    if (text == u"-")
        return job;
    QString mapType = text.section(u'!', 0, 0);
    // The star is looked for after the failures are cut off, so it belongs to the map type:
    // "osm*!a" is a running job that failed on a, while "osm!a*" would look for a server named
    // "a*".
    if (mapType.endsWith(u'*')) {
        mapType.chop(1);
        job.InProgress = true;
    }
    job.MapType = mapType;
    // Failures are kept as server ids, not slot numbers, so they still hold after a table is
    // rebuilt with its slots in another order.
    for (const QString& name : text.section(u'!', 1).split(u',', Qt::SkipEmptyParts))
        job.failedServers << entries.id(name);
    job.Zoom = job.TileX = job.TileY = QStringLiteral("1");
    return job;
}

// Writes the actions in the order they were planned, such as "0>2 1>1", so a comparison checks
// that order too. Jobs count from 0, slots from 1.
QString describe(const PassPlan& plan)
{
    QStringList parts;
    for (const PassAction& action : plan.actions)
        parts << (action.kind == PassAction::Start ? QStringLiteral("%1>%2").arg(action.job).arg(action.slot)
                                                   : QStringLiteral("drop %1").arg(action.job));
    return parts.join(u' ');
}

// The pass as one plain walk of the queue in order, job by job against every slot: what the indexed
// pass must decide, pass for pass.
PassPlan walkedPass(const QList<TileJob>& jobs, int firstOpenJob, const QList<ServerEntry>& slotTable,
                    const QHash<QString, int>& mapTypeIndex, QList<bool> slotFree, int maxStarts,
                    const Courtesy& courtesy = {})
{
    PassPlan plan;
    // Slot 0 is not a server, hence the minus one. Two empty lists give -1, and the loops from 1
    // then do nothing.
    const int slotCount = int(std::min(slotTable.size(), slotFree.size())) - 1;
    int freeSlots = 0;
    for (int i = 1; i <= slotCount; ++i) {
        // A paused server counts as busy for this pass. slotFree came in by value, so the caller's
        // flags stay as they were.
        slotFree[i] = slotFree.at(i) && !courtesy.isPaused(slotTable.at(i).id);
        freeSlots += slotFree.at(i) ? 1 : 0;
    }
    // The cap on starts is folded into the count of free slots, a negative cap counting as none.
    // With three slots free and maxStarts 1 the count is 1, and the walk ends after the first
    // start although two flags are still true.
    freeSlots = std::min(freeSlots, std::max(0, maxStarts));
    int first = std::max(0, firstOpenJob);
    // Only the done jobs at the front are skipped for good; one further back is passed over inside
    // the loop. With every job done, first reaches the end of the list and pending stays false.
    while (first < jobs.size() && jobs.at(first).MapType.isEmpty())
        ++first;
    plan.firstOpenJob = first;
    for (int j = first; j < jobs.size(); ++j) {
        const TileJob& job = jobs.at(j);
        if (job.MapType.isEmpty())
            continue;
        // Set before anything else is decided about the job, so a running job, one that must wait
        // and one dropped in this very pass all keep the list going.
        plan.pending = true;
        // This has to come before the check for an unserved map type: with no slot free, such a
        // job is left waiting and not dropped.
        if (freeSlots == 0)
            break;
        if (job.InProgress)
            continue;
        if (!mapTypeIndex.contains(job.MapType)) {
            // A drop uses up no free slot, so the jobs behind it can still start in the same pass.
            plan.actions.append(PassAction{PassAction::Drop, j, 0});
            continue;
        }
        // The lowest slot that fits wins, which puts preferred servers first. If none fits, the
        // job stays in the queue without an action and the walk goes on, so a later job may take a
        // slot this one could not use.
        for (int i = 1; i <= slotCount; ++i) {
            if (!slotFree.at(i) || slotTable.at(i).MapType != job.MapType ||
                job.failedServers.contains(slotTable.at(i).id) || !courtesy.mayStart(j, slotTable.at(i).id))
                continue;
            plan.actions.append(PassAction{PassAction::Start, j, i});
            // Marked in the local copy at once, or the next job in this pass would be given the
            // same slot.
            slotFree[i] = false;
            --freeSlots;
            break;
        }
    }
    return plan;
}

// Says more than describe(): pending, the first open job and the slot of every action, drops
// included. Two plans therefore match only if they also agree on slot 0 for a dropped job.
QString planText(const PassPlan& plan)
{
    QStringList parts{QStringLiteral("pending=%1 first=%2").arg(plan.pending).arg(plan.firstOpenJob)};
    for (const PassAction& action : plan.actions)
        parts << QStringLiteral("%1:%2@%3")
                     .arg(action.kind == PassAction::Start ? u'S' : u'D')
                     .arg(action.job)
                     .arg(action.slot);
    return parts.join(u' ');
}
// count jobs of the map types types[0 .. typeCount - 1] at random, a quarter of them failed already on
// the server of a random slot of table.
QList<TileJob> randomJobs(QRandomGenerator& random, int count, const QStringList& types, int typeCount,
                          const QList<ServerEntry>& table)
{
    QList<TileJob> jobs;
    for (int j = 0; j < count; ++j) {
        TileJob job;
        job.MapType = types.at(random.bounded(typeCount));
        // The row number makes each job a different tile.
        job.TileY = QString::number(j);
        // Needs a table with at least one real slot. For a table of five entries bounded(4) gives
        // 0 to 3, hence slots 1 to 4. The slot may serve another map type, or be the only one for
        // the job's own, so that the job waits with nowhere to go.
        if (random.bounded(4) == 0)
            job.failedServers << table.at(1 + random.bounded(int(table.size()) - 1)).id;
        jobs << job;
    }
    return jobs;
}

// The plan's effects on the jobs and the slots: dropped jobs done, started ones running.
void applyPlan(const PassPlan& plan, QList<TileJob>& jobs, QList<bool>& slotFree)
{
    for (const PassAction& action : plan.actions) {
        if (action.kind == PassAction::Drop) {
            // The job stays in the list with its map type cleared. Removing it would shift the
            // indexes by which plans, the job index and ServerTrouble know the jobs.
            jobs[action.job].MapType.clear();
        } else {
            // Job and slot change together, so that for each map type there are as many running
            // jobs as busy slots. endSomeTransfers relies on that.
            jobs[action.job].InProgress = true;
            slotFree[action.slot] = false;
        }
    }
}

// Some transfers end at random: failed on their server (endings below failing), never started for
// want of a socket (ending failing: the job waits again, with no failure), a pause asked for (6), a
// transient failure (7, both with trouble only), or stored.
void endSomeTransfers(QRandomGenerator& random, bool trouble, int failing, const QList<ServerEntry>& table,
                      QList<TileJob>& jobs, QList<bool>& slotFree, ServerTrouble& servers, qint64 now)
{
    for (int i = 1; i < table.size(); ++i) {
        // Each busy slot ends its transfer with a chance of one in two; the others run on into the
        // next pass.
        if (slotFree.at(i) || random.bounded(2) == 0)
            continue;
        slotFree[i] = true;
        const quint32 id = table.at(i).id;
        // Nobody noted which job runs on which slot, so the first running job of the slot's map
        // type is taken. It may not be the one the plan put there, but both planners see the same
        // jobs afterwards, so the comparison holds.
        for (int j = 0; j < jobs.size(); ++j) {
            TileJob& job = jobs[j];
            if (!job.InProgress || job.MapType != table.at(i).MapType)
                continue;
            // Without trouble only 0 to 5 can come up, so the branches for 6 and 7 are never
            // reached. With failing 3 and trouble on, 0 to 2 fail, 3 goes back to waiting, 4 and 5
            // are stored, 6 asks for a pause and 7 is transient. failing has to stay below 6, or
            // it would hide those two.
            const int ending = random.bounded(trouble ? 8 : 6);
            if (ending < failing) {
                recordFailedServer(job, id, table);
            } else if (ending == failing) {
                job.InProgress = false;
            } else if (ending == 6) {
                job.InProgress = false;
                // A pause leaves the job waiting. Only when ServerTrouble says it counts is the
                // server added to the job's failures, as for a plain failure.
                if (servers.pauseAsked(j, id, random.bounded(3), now).countsAsFailure)
                    recordFailedServer(job, id, table);
            } else if (ending == 7) {
                job.InProgress = false;
                if (servers.transientFailure(j, id, now).countsAsFailure)
                    recordFailedServer(job, id, table);
            } else {
                job.InProgress = false;
                job.MapType.clear();
                servers.answered(j, id);
            }
            // One slot ends one job. Going on would end several transfers for a single freed slot.
            break;
        }
    }
}

// One round of a comparison with the plain walk: passes over the same jobs and table, each planned by
// plan and by the walk, their decisions compared, the plan applied and some transfers ended at random.
struct WalkComparison {
    // A reference, so that the job lists, the endings and the clock all draw from the caller's one
    // generator. With its fixed seed a failing round comes up again on the next run.
    QRandomGenerator& random;
    bool trouble = false;
    int failing = 2; // of endSomeTransfers' endings, those that fail the job on its entry

    // plan is the pass under test, called with the same state as the walk. jobs comes by value
    // because the passes change it, while the table stays as it is throughout.
    template <typename Plan>
    void run(const QList<ServerEntry>& table, QList<TileJob> jobs, int passes, const Plan& plan)
    {
        const QHash<QString, int> index = mapTypeIndex(table);
        // Lives for one run only, because it is kept from pass to pass over one list of jobs. The
        // servers' trouble below is likewise recorded by job index, so it starts fresh with each
        // list.
        JobIndex kept;
        ServerTrouble servers;
        qint64 now = 0;
        int firstOpen = 0;
        QList<bool> slotFree(table.size(), true);
        slotFree[0] = false;
        for (int pass = 0; pass < passes; ++pass) {
            // One pass in three may start only 0 to 3 jobs; the others have no cap.
            const int maxStarts =
                random.bounded(3) == 0 ? random.bounded(4) : std::numeric_limits<int>::max();
            // Time moves on by 0 to 1499 before a pass, so pauses and retries can fall due between
            // passes. Without trouble the clock stays at 0.
            now += trouble ? random.bounded(1500) : 0;
            const Courtesy courtesy{trouble ? &servers : nullptr, now};
            const PassPlan expected =
                walkedPass(jobs, firstOpen, table, index, slotFree, maxStarts, courtesy);
            const PassPlan got = plan(jobs, firstOpen, index, slotFree, maxStarts, &kept, courtesy);
            // On a mismatch QCOMPARE leaves only this function, not the test that called it, which
            // is why the callers ask currentTestFailed() after each round.
            QCOMPARE(planText(got), planText(expected));
            // The next pass starts where this one found the first open job, so a start set too far
            // ahead would show up as a job missing from later plans.
            firstOpen = got.firstOpenJob;
            applyPlan(got, jobs, slotFree);
            endSomeTransfers(random, trouble, failing, table, jobs, slotFree, servers, now);
        }
    }
};

} // namespace

// Qt Test runs each private slot as a test, and one with a twin ending in _data once per row. The
// small tables spell out single rules; the random ones at the end hold the faster passes against
// walkedPass, so a change of rule has to be made there as well.
class TestScheduling : public QObject {
    Q_OBJECT

private slots:
    void slotTableHasPreferredServersFirst()
    {
        // The first URL lacks its closing slash and the second has it: the table adds one where
        // needed and never doubles it.
        const QList<ServerEntry> preferred{server(QStringLiteral("http://p1"), QStringLiteral("osm"), 1),
                                           server(QStringLiteral("http://p2/"), QStringLiteral("osm"), 1)};
        const QList<ServerEntry> standard{server(QStringLiteral("http://s1/x"), QStringLiteral("osm")),
                                          server(QStringLiteral("ftp://t/"), QStringLiteral("topo"))};
        SlotTables all = buildSlotTables(preferred, standard, false);
        // Slot 0, two preferred and two standard servers.
        QCOMPARE(all.SlotTable.size(), 5);
        QCOMPARE(all.SlotTable.at(1).Url, QStringLiteral("http://p1/"));
        QCOMPARE(all.SlotTable.at(2).Url, QStringLiteral("http://p2/"));
        QCOMPARE(all.SlotTable.at(3).Url, QStringLiteral("http://s1/x/"));
        // ServerCount is the number of servers of the same map type over both lists: two preferred
        // and one standard osm server give 3 on each of them.
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(all.SlotTable.at(i).ServerCount, qint16(3));
        QCOMPARE(all.SlotTable.at(4).ServerCount, qint16(1));
        QCOMPARE(all.MapTypeTable.size(), 3);
        QCOMPARE(all.MapTypeTable.at(1).MapType, QStringLiteral("osm"));
        QCOMPARE(all.MapTypeTable.at(2).MapType, QStringLiteral("topo"));
        QVERIFY(all.SlotTable.at(0).Url.isEmpty());

        // With preferred servers only, the standard osm server no longer counts, so ServerCount
        // falls to 2, and topo vanishes from the map types.
        SlotTables onlyPreferred = buildSlotTables(preferred, standard, true);
        QCOMPARE(onlyPreferred.SlotTable.size(), 3);
        QCOMPARE(onlyPreferred.SlotTable.at(1).ServerCount, qint16(2));
        QCOMPARE(onlyPreferred.MapTypeTable.size(), 2);
    }

    void tileUrlJoinsFieldsAsTheyStand()
    {
        TileJob job;
        job.Zoom = QStringLiteral("5");
        job.TileX = QStringLiteral("17");
        job.TileY = QStringLiteral("11");
        QCOMPARE(tileUrl(QStringLiteral("http://h/p/"), job), QStringLiteral("http://h/p/5/17/11.png"));
        // A base without a closing slash gets one, while the base above, which has it, does not
        // get a second.
        QCOMPARE(tileUrl(QStringLiteral("ftp://h"), job), QStringLiteral("ftp://h/5/17/11.png"));
    }

    void passHandsJobsToSlots_data()
    {
        QTest::addColumn<QString>("lists"); // preferred | standard
        QTest::addColumn<QString>("busy");  // slot numbers busy, blank separated
        QTest::addColumn<QStringList>("jobs");
        QTest::addColumn<QString>("actions"); // job>slot, drop job
        QTest::addColumn<bool>("pending");
        // Five jobs for three slots: jobs 3 and 4 get no action and wait for a later pass.
        QTest::newRow("preferred before standard, in slot order")
            << "osm:p1 osm:p2 | osm:s1"
            << ""
            << QStringList{QStringLiteral("osm"), QStringLiteral("osm"), QStringLiteral("osm"),
                           QStringLiteral("osm"), QStringLiteral("osm")}
            << "0>1 1>2 2>3" << true;
        QTest::newRow("a busy slot is passed over")
            << "osm:p1 osm:p2 | osm:s1"
            << "1" << QStringList{QStringLiteral("osm"), QStringLiteral("osm")} << "0>2 1>3" << true;
        // Job 0 cannot use slot 1 and takes slot 2, which leaves slot 1 to job 1. The actions
        // stand in job order, not slot order.
        QTest::newRow("an entry the job failed on is skipped")
            << "osm:p1 osm:p2 |"
            << "" << QStringList{QStringLiteral("osm!p1"), QStringLiteral("osm")} << "0>2 1>1" << true;
        QTest::newRow("the only free slot failed the first job: the next one takes it")
            << "osm:p1 osm:p2 |"
            << "2" << QStringList{QStringLiteral("osm!p1"), QStringLiteral("osm")} << "1>1" << true;
        QTest::newRow("a job in progress is not started twice")
            << "osm:p1 osm:p2 |"
            << "1" << QStringList{QStringLiteral("osm*"), QStringLiteral("osm")} << "1>2" << true;
        QTest::newRow("map types keep to their slots")
            << "topo:t osm:p1 |"
            << "" << QStringList{QStringLiteral("osm"), QStringLiteral("topo"), QStringLiteral("osm")}
            << "0>2 1>1" << true;
        // Job 0 is dropped and job 1 takes the only slot. The pass ends there, so the second sea
        // job at index 2 is not dropped yet.
        QTest::newRow("unserved map type dropped while a free slot is left")
            << "osm:p1 |"
            << "" << QStringList{QStringLiteral("sea"), QStringLiteral("osm"), QStringLiteral("sea")}
            << "drop 0 1>1" << true;
        QTest::newRow("unserved map type waits while every slot is busy")
            << "osm:p1 |"
            << "1" << QStringList{QStringLiteral("sea")} << "" << true;
        QTest::newRow("done jobs are passed over")
            << "osm:p1 |"
            << "" << QStringList{QStringLiteral("-"), QStringLiteral("osm")} << "1>1" << true;
        QTest::newRow("every job done: the list is over")
            << "osm:p1 |"
            << "" << QStringList{QStringLiteral("-"), QStringLiteral("-")} << "" << false;
        // The pass only plans the drop. The end of the list is reported by a later pass, once the
        // job has been marked as done.
        QTest::newRow("a job dropped in this pass still counts as pending")
            << "osm:p1 |"
            << "" << QStringList{QStringLiteral("sea")} << "drop 0" << true;
    }

    void passHandsJobsToSlots()
    {
        QFETCH(QString, lists);
        QFETCH(QString, busy);
        QFETCH(QStringList, jobs);
        QFETCH(QString, actions);
        QFETCH(bool, pending);
        Entries entries;
        const QList<ServerEntry> table = slotTable(entries, lists, false);
        // Slot 0 is flagged free here as well; a pass must ignore it, and no expected action names
        // it.
        QList<bool> slotFree(table.size(), true);
        for (const QString& slot : busy.split(u' ', Qt::SkipEmptyParts))
            slotFree[slot.toInt()] = false;
        QList<TileJob> queue;
        // The table above has to be built first, since it makes the entries whose ids job() looks
        // up.
        for (const QString& text : jobs)
            queue << job(entries, text);
        const PassPlan plan = planSchedulingPass(queue, 0, table, mapTypeIndex(table), slotFree);
        QCOMPARE(describe(plan), actions);
        QCOMPARE(plan.pending, pending);
    }

    void passStartsNoMoreThanTheSocketsAllow_data()
    {
        QTest::addColumn<int>("maxStarts");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<bool>("pending");
        QTest::newRow("no socket free: nothing starts, the list goes on") << 0 << "" << true;
        QTest::newRow("one socket free") << 1 << "0>1" << true;
        // Five sockets do not help beyond the three slots, so the fourth job waits.
        QTest::newRow("more sockets than slots") << 5 << "0>1 1>2 2>3" << true;
    }

    void passStartsNoMoreThanTheSocketsAllow()
    {
        QFETCH(int, maxStarts);
        QFETCH(QString, actions);
        QFETCH(bool, pending);
        Entries entries;
        const QList<ServerEntry> table = slotTable(entries, QStringLiteral("osm:p1 osm:p2 | osm:s1"), false);
        const QList<TileJob> queue{job(entries, QStringLiteral("osm")), job(entries, QStringLiteral("osm")),
                                   job(entries, QStringLiteral("osm")), job(entries, QStringLiteral("osm"))};
        const PassPlan plan = planSchedulingPass(queue, 0, table, mapTypeIndex(table),
                                                 QList<bool>(table.size(), true), maxStarts);
        QCOMPARE(describe(plan), actions);
        QCOMPARE(plan.pending, pending);
    }

    void passStartsAtTheFirstOpenJob()
    {
        Entries entries;
        const QList<ServerEntry> table = slotTable(entries, QStringLiteral("osm:p1 osm:p2 |"), false);
        const QList<TileJob> queue{job(entries, QStringLiteral("-")), job(entries, QStringLiteral("-")),
                                   job(entries, QStringLiteral("osm")), job(entries, QStringLiteral("osm"))};
        // Starts at job 1, which is done, so the pass moves the first open job on to 2 and gives
        // jobs 2 and 3 the two slots.
        const PassPlan plan = planSchedulingPass(queue, 1, table, mapTypeIndex(table), {true, true, true});
        QCOMPARE(plan.firstOpenJob, 2);
        QCOMPARE(describe(plan), QStringLiteral("2>1 3>2"));
    }

    // Without any rebuild the rule is the count of the map type's slots: given up after the last one.
    void failureOnEveryEntryGivesTheJobUp()
    {
        Entries entries;
        const QList<ServerEntry> table =
            slotTable(entries, QStringLiteral("osm:a osm:b | osm:c topo:t"), false);
        TileJob tile = job(entries, QStringLiteral("osm*"));
        const QStringList order{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};
        for (int k = 0; k < order.size(); ++k) {
            // The three osm slots count and the topo slot does not: after b two are untried, after
            // a one, and the failure on c leaves none and gives the job up.
            const bool givenUp = recordFailedServer(tile, entries.id(order.at(k)), table);
            QCOMPARE(givenUp, k == 2);
            QVERIFY(!tile.InProgress);
            QCOMPARE(tile.failedServers.size(), k + 1);
            QCOMPARE(untriedSlotCount(tile, table), 2 - k);
            // Recording a failure ends the transfer, so the job is set running again, as the next
            // start would do.
            tile.InProgress = true;
        }
        QVERIFY(tile.MapType.isEmpty());
        // A job already done stays so; nothing is given up twice.
        QVERIFY(!recordFailedServer(tile, entries.id(QStringLiteral("a")), table));
    }

    // Many entries, other map types between them, failing in slot order, backwards and out of turn:
    // the job is given up at the last of its own entries, never before.
    void manyEntriesGiveTheJobUpAtTheLastFailure_data()
    {
        QTest::addColumn<QString>("order"); // "forward", "backward", "shuffled"
        QTest::newRow("in slot order") << QStringLiteral("forward");
        QTest::newRow("backwards") << QStringLiteral("backward");
        QTest::newRow("shuffled") << QStringLiteral("shuffled");
    }

    void manyEntriesGiveTheJobUpAtTheLastFailure()
    {
        QFETCH(QString, order);
        Entries entries;
        QStringList preferred;
        QStringList names;
        for (int k = 0; k < 40; ++k) {
            names << QStringLiteral("e%1").arg(k);
            preferred << QStringLiteral("osm:e%1").arg(k);
            // Puts a topo entry after e3, e10, e17 and so on up to e38. These six must not count
            // among the job's 40 servers.
            if (k % 7 == 3)
                preferred << QStringLiteral("topo:t%1").arg(k);
        }
        const QList<ServerEntry> table =
            slotTable(entries, preferred.join(u' ') + QStringLiteral(" |"), false);
        if (order == u"backward")
            std::reverse(names.begin(), names.end());
        // A fixed shuffle: k = 0 swaps with 5, k = 1 with 22. Swapping keeps every name in the
        // list exactly once, whatever the indexes.
        if (order == u"shuffled")
            for (int k = 0; k < names.size(); ++k)
                names.swapItemsAt(k, (k * 17 + 5) % names.size());
        TileJob tile = job(entries, QStringLiteral("osm*"));
        for (int k = 0; k < names.size(); ++k) {
            QCOMPARE(recordFailedServer(tile, entries.id(names.at(k)), table), k == names.size() - 1);
            // After the first of 40 failures 39 slots are untried. The last step is left out, as
            // the job is done by then.
            if (k < names.size() - 1)
                QCOMPARE(untriedSlotCount(tile, table), int(names.size()) - 1 - k);
            tile.InProgress = true;
        }
        QVERIFY(tile.MapType.isEmpty());
    }

    // A transfer that started on an entry since deleted still counts against the entries left.
    void failureOnADeletedEntryCountsAgainstTheRest()
    {
        Entries entries;
        // Makes the entry, and so its id, without putting it in the table.
        entries.get(QStringLiteral("osm:gone"));
        const QList<ServerEntry> table = slotTable(entries, QStringLiteral("osm:a |"), false);
        TileJob tile = job(entries, QStringLiteral("osm!a"));
        tile.InProgress = true;
        // a failed earlier and is the only slot left, so this failure finds nothing untried and
        // gives the job up.
        QVERIFY(recordFailedServer(tile, entries.id(QStringLiteral("gone")), table));
        TileJob other = job(entries, QStringLiteral("osm*"));
        QVERIFY(!recordFailedServer(other, entries.id(QStringLiteral("gone")), table));
        // The failure on the deleted entry takes nothing off the count: a is still untried.
        // Subtracting the number of failures from the number of slots would wrongly give 0.
        QCOMPARE(untriedSlotCount(other, table), 1);
    }

    // One job has failed on some entries when the user edits the lists; the table is rebuilt and a pass
    // runs with every slot free.
    void rebuiltTableKeepsTheJobFromItsFailedEntriesOnly_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("onlyBefore");
        QTest::addColumn<QString>("failedOn");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("onlyAfter");
        QTest::addColumn<QString>("outcome"); // "start <entry>", "given up", "drop"
        QTest::newRow("delete the entry that failed") << "osm:a osm:b |" << false << "a"
                                                      << "osm:b |" << false << "start b";
        QTest::newRow("delete the good one") << "osm:a osm:b |" << false << "a"
                                             << "osm:a |" << false << "given up";
        // The entry a keeps its id in the other list, so the job is still kept from it in its new
        // slot.
        QTest::newRow("move the failed entry to the other list") << "osm:a osm:b |" << false << "a"
                                                                 << "osm:b | osm:a" << false << "start b";
        QTest::newRow("move the good entry to the other list") << "osm:a osm:b | osm:c" << false << "a,b"
                                                               << "osm:a | osm:c osm:b" << false << "start c";
        QTest::newRow("tick preferred only, the good one is standard")
            << "osm:a | osm:b" << false << "a"
            << "osm:a | osm:b" << true << "given up";
        QTest::newRow("untick preferred only after a failure") << "osm:a osm:b | osm:c" << true << "a"
                                                               << "osm:a osm:b | osm:c" << false << "start b";
        QTest::newRow("add an entry") << "osm:a osm:b |" << false << "a"
                                      << "osm:a osm:b osm:n |" << false << "start b";
        // Neither c nor the new n has failed, but both are standard and the switch leaves them
        // out. Only a and b remain, both failed.
        QTest::newRow("add an entry after every other failed")
            << "osm:a osm:b | osm:c" << false << "a,b"
            << "osm:a osm:b | osm:c osm:n" << true << "given up";
        // With no osm server at all the job is not given up at the rebuild; the pass drops it as a
        // job of an unserved map type.
        QTest::newRow("delete every entry of the type") << "osm:a osm:b | topo:t" << false << "a"
                                                        << "| topo:t" << false << "drop";
    }

    void rebuiltTableKeepsTheJobFromItsFailedEntriesOnly()
    {
        QFETCH(QString, before);
        QFETCH(bool, onlyBefore);
        QFETCH(QString, failedOn);
        QFETCH(QString, after);
        QFETCH(bool, onlyAfter);
        QFETCH(QString, outcome);
        Entries entries;
        const QList<ServerEntry> oldTable = slotTable(entries, before, onlyBefore);
        QList<TileJob> queue{job(entries, QStringLiteral("osm*"))};
        for (const QString& name : failedOn.split(u',', Qt::SkipEmptyParts)) {
            // failedOn must leave at least one entry of the old table untried, or the job would be
            // given up before the rebuild.
            QVERIFY(!recordFailedServer(queue[0], entries.id(name), oldTable)); // still has servers then
            queue[0].InProgress = true;
        }
        queue[0].InProgress = false;

        // Built from the same Entries, so a name found in both texts is the same server with the
        // same id, as after an edit by the user.
        const QList<ServerEntry> table = slotTable(entries, after, onlyAfter);
        // Has to run before the pass: a job whose servers have all failed gets neither a start nor
        // a drop there and would keep the list pending for ever.
        const QList<int> givenUp = giveUpExhaustedJobs(queue, table);
        const PassPlan plan =
            planSchedulingPass(queue, 0, table, mapTypeIndex(table), QList<bool>(table.size(), true));
        // Stays empty if the pass plans nothing for a job that was not given up, which matches no
        // expected outcome.
        QString actual;
        if (!givenUp.isEmpty())
            actual = QStringLiteral("given up");
        else if (plan.actions.size() == 1 && plan.actions.first().kind == PassAction::Drop)
            actual = QStringLiteral("drop");
        else if (plan.actions.size() == 1)
            actual = QStringLiteral("start ") + entries.nameOf(table.at(plan.actions.first().slot).id);
        QCOMPARE(actual, outcome);
        QCOMPARE(plan.pending, givenUp.isEmpty()); // a job given up at the rebuild ends the list
    }

    void mapTypesInUseFollowTheSwitch()
    {
        const QList<ServerEntry> preferred{server(QStringLiteral("http://p"), QStringLiteral("osm"), 1)};
        const QList<ServerEntry> standard{server(QStringLiteral("http://s"), QStringLiteral("plain")),
                                          server(QStringLiteral("http://t"), QStringLiteral("osm"))};
        // osm is in both lists but once in the set.
        QCOMPARE(mapTypesInUse(preferred, standard, false),
                 (QSet<QString>{QStringLiteral("osm"), QStringLiteral("plain")}));
        QCOMPARE(mapTypesInUse(preferred, standard, true), QSet<QString>{QStringLiteral("osm")});
        // With the switch on, an empty preferred list means no map types, whatever the standard
        // list holds.
        QVERIFY(mapTypesInUse({}, standard, true).isEmpty());
    }

    // The pass on the busy slots alone, with the table's layout and the index kept from pass to pass,
    // decides exactly as the plain walk: few jobs on many slots (each job scans the slots), many jobs
    // on few slots (each slot scans the jobs), and everything between, with and without trouble.
    void passOnBusySlotsDecidesAsThePlainWalk_data()
    {
        QTest::addColumn<bool>("trouble");
        QTest::addColumn<int>("maxSlots");
        QTest::addColumn<int>("maxJobs");
        QTest::newRow("few jobs, many slots") << false << 400 << 12;
        QTest::newRow("few jobs, many slots, trouble") << true << 400 << 12;
        QTest::newRow("many jobs, few slots") << false << 8 << 80;
        QTest::newRow("many jobs, few slots, trouble") << true << 8 << 80;
        QTest::newRow("alike") << true << 40 << 40;
    }

    void passOnBusySlotsDecidesAsThePlainWalk()
    {
        QFETCH(bool, trouble);
        QFETCH(int, maxSlots);
        QFETCH(int, maxJobs);
        QRandomGenerator random(20270103);
        WalkComparison comparison{random, trouble, 3};
        const QStringList types{QStringLiteral("osm"), QStringLiteral("topo"), QStringLiteral("none")};
        for (int round = 0; round < 200; ++round) {
            QList<ServerEntry> table{ServerEntry{}};
            // At least one slot, which randomJobs needs. The servers take the first two types
            // only, so jobs of type none are dropped.
            const int slotCount = 1 + random.bounded(maxSlots);
            for (int i = 0; i < slotCount; ++i)
                table << server(QStringLiteral("http://s%1/").arg(i), types.at(random.bounded(2)));
            // Built once for the table and used for all 60 passes, since no pass changes the
            // table.
            const SlotsByMapType layout(table);
            comparison.run(table, randomJobs(random, random.bounded(maxJobs), types, 3, table), 60,
                           [&](const QList<TileJob>& jobs, int firstOpen, const QHash<QString, int>& index,
                               const QList<bool>& slotFree, int maxStarts, JobIndex* kept,
                               const Courtesy& courtesy) {
                               // The busy slots are collected anew for each pass, while the job
                               // index in kept carries over. Slot 0 is left out, being no server.
                               BusySlots busy;
                               for (int i = 1; i < table.size(); ++i) {
                                   if (!slotFree.at(i))
                                       busy.add(i);
                               }
                               return planSchedulingPass(jobs, firstOpen, table, layout, index, busy,
                                                         maxStarts, kept, courtesy);
                           });
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Jobs that fail on one entry after the other until each is given up, one pass after each failure:
    // a pass looks at a few slots for each running transfer, never at the whole table.
    void givingUpLooksAtEachSlotAFewTimesPerJob_data()
    {
        QTest::addColumn<int>("slotCount");
        QTest::addColumn<int>("jobCount");
        QTest::addColumn<int>("running"); // transfers at a time
        QTest::newRow("2000 entries, 10 jobs, all at once") << 2000 << 10 << 10;
        QTest::newRow("2000 entries, 10 jobs, 3 at a time") << 2000 << 10 << 3;
        QTest::newRow("5000 entries, 3 jobs") << 5000 << 3 << 3;
    }

    void givingUpLooksAtEachSlotAFewTimesPerJob()
    {
        QFETCH(int, slotCount);
        QFETCH(int, jobCount);
        QFETCH(int, running);
        QList<ServerEntry> table{ServerEntry{}};
        for (int i = 0; i < slotCount; ++i)
            table << server(QStringLiteral("http://s%1/").arg(i), QStringLiteral("osm"));
        const QHash<QString, int> index = mapTypeIndex(table);
        const SlotsByMapType layout(table);
        QList<TileJob> jobs;
        for (int j = 0; j < jobCount; ++j) {
            TileJob job;
            job.MapType = QStringLiteral("osm");
            job.TileY = QString::number(j);
            jobs << job;
        }
        JobIndex kept;
        // The front transfer fails next, so with several running the jobs take turns.
        std::vector<std::pair<int, int>> transfers; // slot, job, oldest first
        qint64 looked = 0;
        int passes = 0;
        int givenUp = 0;
        for (;;) {
            BusySlots busy;
            for (const auto& transfer : transfers)
                busy.add(transfer.first);
            // The cap is the room left: with 3 at a time the first pass starts up to three jobs,
            // and each later one may only refill the place just freed.
            const PassPlan plan = planSchedulingPass(jobs, 0, table, layout, index, busy,
                                                     running - int(transfers.size()), &kept, {});
            ++passes;
            looked += plan.slotsLookedAt;
            for (const PassAction& action : plan.actions) {
                // Every job's map type has servers here, so a drop would be wrong.
                QCOMPARE(action.kind, PassAction::Start);
                jobs[action.job].InProgress = true;
                transfers.emplace_back(action.slot, action.job);
            }
            // Nothing runs and the pass started nothing, so every job is done.
            if (transfers.empty())
                break;
            // The pair is copied, so slot and job stay valid after the erase.
            const auto [slot, job] = transfers.front();
            transfers.erase(transfers.begin());
            givenUp += recordFailedServer(jobs[job], table.at(slot).id, table) ? 1 : 0;
        }
        QCOMPARE(givenUp, jobCount);
        // Each job fails once on each slot, and one pass follows each failure, after the first
        // pass: 2000 entries and 10 jobs make 20000 failures and 20001 passes.
        QCOMPARE(passes, slotCount * jobCount + 1);
        // The bound is on the sum over all passes, so a single pass may look at more. With 3
        // running it allows 8 slots a pass on average, where scanning the table would take up to
        // 2000.
        QVERIFY2(looked <= qint64(passes) * 2 * (running + 1),
                 qPrintable(QStringLiteral("%1 slots in %2 passes").arg(looked).arg(passes)));
    }

    // Many random lists, run pass after pass with the index kept, decide exactly as the plain walk:
    // jobs of several map types (one without a server), failures, running transfers, a socket cap,
    // and the servers' trouble: entries paused, jobs waiting for a retry on their entry, time passing.
    void indexedPassDecidesAsThePlainWalk_data()
    {
        QTest::addColumn<bool>("trouble");
        QTest::newRow("servers without trouble") << false;
        QTest::newRow("paused entries and retries") << true;
    }

    void indexedPassDecidesAsThePlainWalk()
    {
        QFETCH(bool, trouble);
        QRandomGenerator random(20261222);
        WalkComparison comparison{random, trouble, 2};
        const QStringList types{QStringLiteral("osm"), QStringLiteral("topo"), QStringLiteral("sat"),
                                QStringLiteral("none")};
        for (int round = 0; round < 300; ++round) {
            QList<ServerEntry> table{ServerEntry{}};
            // One round in ten has up to 300 slots, the others up to 8, so that both long tables
            // and crowded ones come up.
            const int slotCount = 1 + random.bounded(round % 10 == 0 ? 300 : 8); // sometimes many servers
            for (int i = 0; i < slotCount; ++i)
                table << server(QStringLiteral("http://s%1/").arg(i), types.at(random.bounded(3)));
            comparison.run(table, randomJobs(random, random.bounded(60), types, 4, table), 40,
                           [&](const QList<TileJob>& jobs, int firstOpen, const QHash<QString, int>& index,
                               const QList<bool>& slotFree, int maxStarts, JobIndex* kept,
                               const Courtesy& courtesy) {
                               // This form of the pass takes the free flags of all slots, without
                               // a prepared layout or a list of busy slots; only the job index is
                               // kept between passes.
                               return planSchedulingPass(jobs, firstOpen, table, index, slotFree, maxStarts,
                                                         kept, courtesy);
                           });
            if (QTest::currentTestFailed())
                return;
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestScheduling)
#include "test_scheduling.moc"
