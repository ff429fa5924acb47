// The run's ledger on its own: outcomes in any order, outcomes that arrive too late, stores in flight,
// lists back to back, abandoned and given-up jobs, and gettiles.failed read again as a request file.
#include "core/fetch/RequestFile.h"
#include "core/fetch/RunLedger.h"
#include "core/fetch/SlotTable.h"

#include <QtTest>

#include <algorithm>

namespace {

// Drives a RunLedger through lists of tile jobs and checks what it counts, which outcomes it turns
// away and which failed lines it reports. Server tables come from Entries and jobs from tile(),
// while describe() and state() flatten the ledger into strings so that one comparison covers a
// whole result. The usual order of calls is beginList(), append() or refuse() for the lines, then
// start(), fail() and the finishing calls, and endList() last. Slots whose names end in _data
// supply the rows for the slot named without that ending. Each test builds its own ledger, so
// nothing carries over from row to row.
const QString unavailable = QStringLiteral("503 Service Unavailable");

// Server entries by name, each with its own identity for the whole test: "osm:a" is entry a serving
// map type osm at http://a/.
class Entries {
public:
    // The name must have gone through table() before. For an unknown name QHash::value() hands
    // back a default-constructed entry, and its id is not that of an entry in the table.
    quint32 id(const QString& name) const { return m_entries.value(name).id; }
    // Slot table of the entries named, in order, all on the standard list.
    QList<ServerEntry> table(const QString& names)
    {
        QList<ServerEntry> standard;
        for (const QString& text : names.split(u' ', Qt::SkipEmptyParts)) {
            const QString name = text.section(u':', 1);
            auto it = m_entries.find(name);
            // An entry is made only the first time its name turns up, and later tables get a copy
            // of the same one. A server that stays in a rebuilt table therefore keeps its id,
            // which the tests with a smaller table rely on. The map type is also fixed by the
            // first mention: "topo:a" after "osm:a" would still give an osm entry.
            if (it == m_entries.end())
                it = m_entries.insert(name, ServerEntry{url(name), 0, 0, text.section(u':', 0, 0), 0});
            standard << *it;
        }
        return buildSlotTables({}, standard, false).SlotTable;
    }
    static QString url(const QString& name) { return QStringLiteral("http://%1/").arg(name); }

private:
    // Entries stay here even when a later table leaves them out, so id() still answers for a
    // server that has been removed from the table.
    QHash<QString, ServerEntry> m_entries;
};

// "osm 1 2 3" as a job.
TileJob tile(const QString& fields)
{
    return jobFromFields(requestFields(fields));
}

// Failed lines as "line tile: reason", joined by " | ".
QString describe(const QList<FailedLine>& lines)
{
    QStringList pieces;
    // Tile and reason go in through a single arg() call, which fills both places at once. A "%3"
    // inside a tile text is thus not mistaken for the place of the reason.
    for (const FailedLine& line : lines)
        pieces << QStringLiteral("%1 %2: %3").arg(line.line).arg(line.tile, line.reason);
    return pieces.join(QStringLiteral(" | "));
}

// Everything an outcome could change: each job, the open count, the failed lines.
QString state(const RunLedger& ledger)
{
    // A list with job 0 stored, job 1 running and job 2 open, none of them failed anywhere, gives
    // "[ ] [osm* ] [osm ] 2 ": a finished job has lost its map type, the star marks a running one,
    // and the 2 counts the open jobs. Noted answers don't show here, so tests must look for them
    // in the reasons of later failed lines.
    QStringList pieces;
    for (const TileJob& job : ledger.jobs()) {
        QStringList failed;
        for (quint32 id : job.failedServers.toList())
            failed << QString::number(id);
        pieces << QStringLiteral("[%1%2 %3]")
                      .arg(job.MapType, job.InProgress ? QStringLiteral("*") : QString(), failed.join(u','));
    }
    pieces << QString::number(ledger.openJobs()) << describe(ledger.failedLines());
    return pieces.join(u' ');
}

// The content read line by line into the ledger's current list, as the request poll does.
void readInto(RunLedger& ledger, const QByteArray& content)
{
    // Accepted and refused lines reach the ledger in the order of the content, each with its own
    // line number. Only accepted ones get a job index, so index and line number drift apart after
    // the first refusal.
    RequestReader reader(content);
    RequestLine line;
    while (reader.next(line)) {
        // An empty refusal marks an accepted line. A refused one is handed over twice, as its raw
        // bytes and as displayable text, because the bytes may not be valid UTF-8 and would not
        // survive the conversion to QString.
        if (line.refusal.isEmpty())
            ledger.append(std::move(line.job), line.line);
        else
            ledger.refuse(line.line, line.bytes, shownRequestLine(QString::fromUtf8(line.bytes)),
                          line.problem);
    }
}

} // namespace

class TestRunLedger : public QObject {
    Q_OBJECT

private slots:
    // Four jobs, each with its own steps: stored; an answer noted, then not stored; failed on both
    // servers of its map type; dropped as unserved. Every interleaving of the steps ends the same way.
    void outcomesInEveryOrder_data()
    {
        QTest::addColumn<QList<int>>("order"); // the job whose next step comes
        // next_permutation() reaches every arrangement only when it starts from the sorted one, so
        // this list must stay in ascending order. Equal numbers are not told apart, which gives 6!
        // / (2! * 2!) = 180 rows. Each job must appear exactly as often as it has steps in the
        // switch of the test.
        QList<int> order{0, 1, 1, 2, 2, 3};
        do {
            QStringList name;
            for (int job : order)
                name << QString::number(job);
            QTest::newRow(qPrintable(name.join(u' '))) << order;
        } while (std::next_permutation(order.begin(), order.end()));
    }

    void outcomesInEveryOrder()
    {
        QFETCH(QList<int>, order);
        Entries entries;
        const QList<ServerEntry> table = entries.table(QStringLiteral("osm:a osm:b"));
        RunLedger ledger;
        ledger.beginList();
        ledger.append(tile(QStringLiteral("osm 1 0 0")), 2);
        ledger.append(tile(QStringLiteral("osm 1 0 1")), 3);
        ledger.refuse(4, "osm 1", QStringLiteral("osm 1"), QStringLiteral("weniger als vier Felder"));
        ledger.append(tile(QStringLiteral("osm 1 1 0")), 5);
        // No entry of the table serves "sea", which is why this job ends through drop() and not
        // through a failure.
        ledger.append(tile(QStringLiteral("sea 1 1 1")), 6);
        // Five lines were read, but the refused one is not a job and never counts as open.
        QCOMPARE(ledger.openJobs(), 4);

        QList<int> step(4, 0);
        for (int k = 0; k < order.size(); ++k) {
            // Before each step at least one job is still open, so the list can't be done yet,
            // whichever jobs have ended so far.
            QVERIFY(!ledger.listDone());
            const int j = order.at(k);
            const JobId id = ledger.idOf(j);
            // The tens digit is the job and the units digit its step, counted up after use: job 2
            // arrives as 20 the first time and as 21 the second.
            switch (j * 10 + step[j]++) {
            case 0:
                QVERIFY(ledger.finishStored(id));
                break;
            case 10:
                // Noting an answer doesn't end the job. The text is kept until finishNotStored()
                // and then stands in front of the final reason, joined by "; ".
                ledger.noteAnswer(id, Entries::url(QStringLiteral("a")),
                                  QStringLiteral("429 Too Many Requests"));
                break;
            case 11:
                QVERIFY(ledger.finishNotStored(id, QStringLiteral("verworfen: leere Antwort")));
                break;
            case 20:
                ledger.start(j);
                // Server b of the same map type is still untried, so the job goes back to waiting
                // and stays open.
                QCOMPARE(ledger.fail(id, entries.id(QStringLiteral("a")), Entries::url(QStringLiteral("a")),
                                     unavailable, table),
                         RunLedger::Failure::Waits);
                break;
            case 21:
                ledger.start(j);
                // With a and b both failed the table has no osm server left for this job, so the
                // second failure ends it and its line carries both answers.
                QCOMPARE(ledger.fail(id, entries.id(QStringLiteral("b")), Entries::url(QStringLiteral("b")),
                                     QStringLiteral("Zeitüberschreitung"), table),
                         RunLedger::Failure::GivenUp);
                break;
            case 30:
                // drop() takes the bare index instead of a JobId, so it can only mean a job of the
                // current list.
                QVERIFY(ledger.drop(j, QStringLiteral("kein Server definiert")));
                break;
            }
            // endList() is asked after every step and may say true only after the last one, when
            // the fourth job has ended.
            QCOMPARE(ledger.endList(), k == order.size() - 1);
        }
        QCOMPARE(ledger.openJobs(), 0);
        QCOMPARE(ledger.refusedLines(), 1);
        QCOMPARE(
            describe(ledger.failedLines()),
            QStringLiteral("3 osm 1/0/1: http://a/ 429 Too Many Requests; verworfen: leere Antwort"
                           " | 4 osm 1: abgelehnt: weniger als vier Felder"
                           " | 5 osm 1/1/0: http://a/ 503 Service Unavailable; http://b/ Zeitüberschreitung"
                           " | 6 sea 1/1/1: kein Server definiert"));
        // A finished job keeps its place in the list, so the indexes of the others stay valid, but
        // its map type is emptied and it no longer counts as running.
        for (const TileJob& job : ledger.jobs())
            QVERIFY(job.MapType.isEmpty() && !job.InProgress);
    }

    // An outcome for a job that has ended, for no job of the list, or for a job of another list.
    void staleOutcomesChangeNothing_data()
    {
        QTest::addColumn<JobId>("target");
        QTest::addColumn<QString>("outcome");
        // Each target is a list number and an index. The test makes list 2 current with jobs 0 to
        // 2, so index 3 is just past the end. Index 1 is open and running there, so with {1, 1}
        // and {3, 1} nothing but the list number shows that the outcome is not meant for it.
        const QList<std::pair<const char*, JobId>> targets{
            {"ended job", {2, 0}},       {"index beyond the list", {2, 3}},
            {"negative index", {2, -1}}, {"earlier list", {1, 1}},
            {"later list", {3, 1}},      {"no job", {}}};
        for (const auto& [name, target] : targets) {
            for (const char* outcome : {"stored", "not stored", "failed", "answer noted", "dropped"}) {
                if (target.list == 2 || QByteArray(outcome) != "dropped") // a drop names the current list
                    QTest::addRow("%s, %s", name, outcome) << target << QString::fromLatin1(outcome);
            }
        }
    }

    void staleOutcomesChangeNothing()
    {
        QFETCH(JobId, target);
        QFETCH(QString, outcome);
        Entries entries;
        const QList<ServerEntry> table = entries.table(QStringLiteral("osm:a osm:b"));
        RunLedger ledger;
        ledger.beginList();
        ledger.append(tile(QStringLiteral("osm 1 0 0")), 1);
        ledger.append(tile(QStringLiteral("osm 1 0 1")), 2);
        // The first list has to be finished and ended so that list 1 is really an earlier one when
        // its late outcomes arrive.
        QVERIFY(ledger.finishStored(ledger.idOf(0)));
        QVERIFY(ledger.finishStored(ledger.idOf(1)));
        QVERIFY(ledger.endList());
        ledger.beginList();
        // The list numbers in the targets are written out, so the numbering must start at 1 and go
        // up by one with each beginList().
        QCOMPARE(ledger.list(), 2u);
        for (int j = 0; j < 3; ++j)
            ledger.append(tile(QStringLiteral("osm 2 0 %1").arg(j)), j + 1);
        // From here job 0 has ended, job 1 is running and job 2 is open but not started, so a
        // wrongly accepted outcome has something to change in each kind of state.
        QVERIFY(ledger.finishStored(ledger.idOf(0)));
        ledger.start(1);
        const QString before = state(ledger);

        if (outcome == u"stored") {
            QVERIFY(!ledger.finishStored(target));
        } else if (outcome == u"not stored") {
            QVERIFY(!ledger.finishNotStored(target, QStringLiteral("verworfen")));
        } else if (outcome == u"failed") {
            // Server a has not failed for any job of this list and b is there as well, so a
            // failure counted for an open job would give Waits. Stale can therefore only mean that
            // the target was turned away.
            QCOMPARE(ledger.fail(target, entries.id(QStringLiteral("a")), Entries::url(QStringLiteral("a")),
                                 unavailable, table),
                     RunLedger::Failure::Stale);
        } else if (outcome == u"answer noted") {
            // noteAnswer() reports nothing back and state() doesn't show notes, so a wrongly kept
            // answer only comes to light in the reasons compared at the end, which must be "Ende"
            // alone.
            ledger.noteAnswer(target, Entries::url(QStringLiteral("a")), unavailable);
        } else {
            QVERIFY(!ledger.drop(target.index, QStringLiteral("kein Server definiert")));
        }
        QVERIFY(!ledger.openJob(target));
        QCOMPARE(state(ledger), before);
        QVERIFY(!ledger.listDone());

        // No answer of the late outcome is carried into the reasons of the jobs still open.
        QVERIFY(ledger.finishNotStored(ledger.idOf(1), QStringLiteral("Ende")));
        QVERIFY(ledger.finishNotStored(ledger.idOf(2), QStringLiteral("Ende")));
        QCOMPARE(describe(ledger.failedLines()), QStringLiteral("2 osm 2/0/1: Ende | 3 osm 2/0/2: Ende"));
        QVERIFY(ledger.endList());
    }

    // Two jobs and the stores handed to the tile writer: "b" a store begins, "e" one ends, "s0" job 0
    // is stored, "n1" job 1 is not. endList() is asked after every step.
    void listEndsOnceNoStoreIsInFlight_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("ended"); // endList() after each step
        // After n1 both jobs have ended, yet the store begun first is still in flight, so only the
        // closing "e" lets the list end.
        QTest::newRow("store ends after the last outcome") << "b s0 n1 e"
                                                           << "0 0 0 1";
        QTest::newRow("store ends before the last outcome") << "b s0 e n1"
                                                            << "0 0 0 1";
        QTest::newRow("two stores, one still in flight") << "b b s0 n1 e e"
                                                         << "0 0 0 0 0 1";
        QTest::newRow("both outcomes before any store ends") << "b s0 b n1 e e"
                                                             << "0 0 0 0 0 1";
        // The early "e" must leave the count at 0. If it went to -1, the "b" would bring it back
        // to 0 and the list would end at n1, one step before its store does.
        QTest::newRow("a store ended with none in flight counts for nothing") << "e b s0 n1 e"
                                                                              << "0 0 0 0 1";
    }

    void listEndsOnceNoStoreIsInFlight()
    {
        QFETCH(QString, steps);
        QFETCH(QString, ended);
        RunLedger ledger;
        ledger.beginList();
        ledger.append(tile(QStringLiteral("osm 1 0 0")), 1);
        ledger.append(tile(QStringLiteral("osm 1 0 1")), 2);
        QStringList results;
        for (const QString& step : steps.split(u' ')) {
            if (step == u"b")
                ledger.storeBegun();
            else if (step == u"e")
                ledger.storeEnded();
            else if (step == u"s0")
                QVERIFY(ledger.finishStored(ledger.idOf(0)));
            else
                QVERIFY(ledger.finishNotStored(ledger.idOf(1), QStringLiteral("verworfen")));
            // This is the rule for a finished list: no open job and no store in flight. It is
            // checked before endList(), which changes the ledger once it succeeds.
            QCOMPARE(ledger.listDone(), ledger.openJobs() == 0 && ledger.storesInFlight() == 0);
            results << (ledger.endList() ? QStringLiteral("1") : QStringLiteral("0"));
        }
        QCOMPARE(results.join(u' '), ended);
        QVERIFY(ledger.listEnded());
        // endList() says true a single time for each list, so a caller that acts on it does so
        // once.
        QVERIFY(!ledger.endList());
        QVERIFY(!ledger.finishStored(ledger.idOf(0)));
        QCOMPARE(ledger.failedLines().size(), 1);
    }

    // A second list after the first has ended starts afresh, and the first list's ids never reach the
    // jobs of the second at the same indexes.
    void listsBackToBack()
    {
        Entries entries;
        const QList<ServerEntry> table = entries.table(QStringLiteral("osm:a osm:b topo:t"));
        RunLedger ledger;
        QVERIFY(!ledger.hasList());
        ledger.beginList();
        const JobId first0 = ledger.append(tile(QStringLiteral("osm 1 0 0")), 1);
        const JobId first1 = ledger.append(tile(QStringLiteral("osm 1 0 1")), 2);
        ledger.refuse(3, "x", QStringLiteral("x"), QStringLiteral("weniger als vier Felder"));
        // The first list leaves behind a failed server, a failed line and a refused line, so that
        // the second one has something to inherit if beginList() doesn't clear it.
        ledger.start(1);
        QCOMPARE(ledger.fail(first1, entries.id(QStringLiteral("a")), Entries::url(QStringLiteral("a")),
                             unavailable, table),
                 RunLedger::Failure::Waits);
        QVERIFY(ledger.finishStored(first0));
        // A job that is waiting for its next server can be ended directly, without another
        // start().
        QVERIFY(ledger.finishNotStored(first1, QStringLiteral("verworfen")));
        QVERIFY(ledger.endList());

        ledger.beginList();
        QCOMPARE(ledger.list(), 2u);
        QVERIFY(!ledger.listEnded());
        const JobId second0 = ledger.append(tile(QStringLiteral("topo 2 0 0")), 1);
        const JobId second1 = ledger.append(tile(QStringLiteral("topo 2 0 1")), 2);
        // Indexes start again at 0 in each list, so the list number is what keeps the two ids
        // apart.
        QCOMPARE(second0.index, first0.index);
        QVERIFY(!(second0 == first0) && !(second1 == first1));
        QCOMPARE(ledger.jobs().size(), 2);
        QCOMPARE(ledger.openJobs(), 2);
        QCOMPARE(ledger.refusedLines(), 0);
        QVERIFY(ledger.failedLines().isEmpty());
        QVERIFY(!ledger.listDone());
        QVERIFY(ledger.openJob(second1));
        QVERIFY(!ledger.openJob(first1));

        ledger.start(1);
        const QString before = state(ledger);
        QVERIFY(!ledger.finishStored(first0));
        QVERIFY(!ledger.finishNotStored(first0, QStringLiteral("verworfen")));
        // Server t is the only one for topo. Had this late failure been matched by index alone, it
        // would have given up job 1 of the second list at once.
        QCOMPARE(ledger.fail(first1, entries.id(QStringLiteral("t")), Entries::url(QStringLiteral("t")),
                             unavailable, table),
                 RunLedger::Failure::Stale);
        ledger.noteAnswer(first1, Entries::url(QStringLiteral("t")), unavailable);
        // Job 1 of the current list is running, so a release() matched by index alone would take
        // away its running mark while its transfer is still going.
        ledger.release(first1);
        QCOMPARE(state(ledger), before);
        QVERIFY(ledger.jobs().at(1).InProgress);

        QCOMPARE(ledger.fail(second1, entries.id(QStringLiteral("t")), Entries::url(QStringLiteral("t")),
                             unavailable, table),
                 RunLedger::Failure::GivenUp);
        QVERIFY(ledger.finishStored(second0));
        // The answer stands here once. A second copy would mean that the one noted late for the
        // first list had been kept for this job.
        QCOMPARE(describe(ledger.failedLines()),
                 QStringLiteral("2 topo 2/0/1: http://t/ 503 Service Unavailable"));
        QVERIFY(ledger.endList());
    }

    // Jobs in a state each: "stored", "not stored", "waiting" (failed on one of two servers),
    // "running", "open".
    void abandonEndsEveryOpenJob_data()
    {
        QTest::addColumn<QStringList>("jobs");
        QTest::addColumn<int>("abandoned");
        QTest::addColumn<QString>("failed");
        // Waiting, running and open jobs are the three that are abandoned. The waiting one keeps
        // the answer it already has in front of the new reason, while the line of the job not
        // stored earlier stays as it was.
        QTest::newRow("mixed") << QStringList{QStringLiteral("stored"), QStringLiteral("waiting"),
                                              QStringLiteral("running"), QStringLiteral("not stored"),
                                              QStringLiteral("open")}
                               << 3
                               << "2 osm 1/0/1: http://a/ 503 Service Unavailable; kein Server definiert"
                                  " | 3 osm 1/0/2: kein Server definiert | 4 osm 1/0/3: verworfen"
                                  " | 5 osm 1/0/4: kein Server definiert";
        QTest::newRow("every job finished")
            << QStringList{QStringLiteral("stored"), QStringLiteral("not stored")} << 0
            << "2 osm 1/0/1: verworfen";
        QTest::newRow("every job open") << QStringList{QStringLiteral("open"), QStringLiteral("running")} << 2
                                        << "1 osm 1/0/0: kein Server definiert"
                                           " | 2 osm 1/0/1: kein Server definiert";
    }

    void abandonEndsEveryOpenJob()
    {
        QFETCH(QStringList, jobs);
        QFETCH(int, abandoned);
        QFETCH(QString, failed);
        Entries entries;
        const QList<ServerEntry> table = entries.table(QStringLiteral("osm:a osm:b"));
        RunLedger ledger;
        ledger.beginList();
        for (int j = 0; j < jobs.size(); ++j)
            ledger.append(tile(QStringLiteral("osm 1 0 %1").arg(j)), j + 1);
        // Jobs are brought into their states only after all have been appended. A kind that
        // matches no branch, such as "open", is left untouched.
        for (int j = 0; j < jobs.size(); ++j) {
            const QString& kind = jobs.at(j);
            if (kind == u"stored") {
                QVERIFY(ledger.finishStored(ledger.idOf(j)));
            } else if (kind == u"not stored") {
                QVERIFY(ledger.finishNotStored(ledger.idOf(j), QStringLiteral("verworfen")));
            } else if (kind == u"waiting") {
                ledger.start(j);
                QCOMPARE(ledger.fail(ledger.idOf(j), entries.id(QStringLiteral("a")),
                                     Entries::url(QStringLiteral("a")), unavailable, table),
                         RunLedger::Failure::Waits);
            } else if (kind == u"running") {
                ledger.start(j);
            }
        }
        QCOMPARE(ledger.abandonOpenJobs(QStringLiteral("kein Server definiert")), abandoned);
        QCOMPARE(ledger.openJobs(), 0);
        QCOMPARE(describe(ledger.failedLines()), failed);
        for (const TileJob& job : ledger.jobs())
            QVERIFY(job.MapType.isEmpty() && !job.InProgress);
        // A second call finds no open job: it returns 0 and must not add its reason to lines that
        // are already complete.
        QCOMPARE(ledger.abandonOpenJobs(QStringLiteral("noch einmal")), 0);
        QCOMPARE(describe(ledger.failedLines()), failed);
        QVERIFY(ledger.endList());
    }

    // Jobs fail on entries of the table before ("osm!a,b": failed on a and b; a trailing "*": running
    // again); then the table is rebuilt smaller.
    void giveUpExhaustedAfterASmallerTable_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("jobs");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QList<int>>("givenUp"); // job indexes
        // With c gone, job 1 has failed on both a and b and is given up. Job 0 still has b to try,
        // job 2 failed only on the removed c, and job 3 has not failed at all.
        QTest::newRow("entry deleted") << "osm:a osm:b osm:c"
                                       << QStringList{QStringLiteral("osm!a"), QStringLiteral("osm!a,b"),
                                                      QStringLiteral("osm!c"), QStringLiteral("osm")}
                                       << "osm:a osm:b" << QList<int>{1};
        // Job 0 has failed on two servers and two are left, but one of those is c, which it has
        // not tried. What counts is which servers failed, not how many.
        QTest::newRow("entries deleted but one untried")
            << "osm:a osm:b osm:c" << QStringList{QStringLiteral("osm!a,b"), QStringLiteral("osm!b")}
            << "osm:a osm:c" << QList<int>{};
        // Job 0 has failed on the only server left, just as job 1 has, but it is running again and
        // its outcome is still to come, so it may not be ended here.
        QTest::newRow("a running job waits for its transfer")
            << "osm:a osm:b"
            << QStringList{QStringLiteral("osm!a*"), QStringLiteral("osm!a"), QStringLiteral("osm!b")}
            << "osm:a" << QList<int>{1};
        // Left are b for osm and t for topo. Job 1 failed on t and job 3 on b, so both are given
        // up, while job 0 can still try b and job 2 can try t.
        QTest::newRow("map types counted apart")
            << "osm:a osm:b topo:t topo:u"
            << QStringList{QStringLiteral("osm!a"), QStringLiteral("topo!t"), QStringLiteral("topo!u"),
                           QStringLiteral("osm!b")}
            << "osm:b topo:t" << QList<int>{1, 3};
        // No osm server is left at all. giveUpExhausted() leaves such a job open, since having no
        // server is a different end from having failed on every one.
        QTest::newRow("map type left without a server: the pass drops it")
            << "osm:a osm:b topo:t" << QStringList{QStringLiteral("osm!a"), QStringLiteral("topo")}
            << "topo:t" << QList<int>{};
        QTest::newRow("an added entry keeps the job")
            << "osm:a osm:b" << QStringList{QStringLiteral("osm!a")} << "osm:a osm:n" << QList<int>{};
        QTest::newRow("the same table")
            << "osm:a osm:b" << QStringList{QStringLiteral("osm!a"), QStringLiteral("osm!b")} << "osm:a osm:b"
            << QList<int>{};
    }

    void giveUpExhaustedAfterASmallerTable()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, jobs);
        QFETCH(QString, after);
        QFETCH(QList<int>, givenUp);
        Entries entries;
        const QList<ServerEntry> oldTable = entries.table(before);
        RunLedger ledger;
        ledger.beginList();
        QStringList reasons; // of each job, should it be given up
        for (int j = 0; j < jobs.size(); ++j) {
            QString text = jobs.at(j);
            const bool running = text.endsWith(u'*');
            if (running)
                text.chop(1);
            ledger.append(tile(text.section(u'!', 0, 0) + QStringLiteral(" 3 1 %1").arg(j)), j + 1);
            QStringList answers;
            for (const QString& name : text.section(u'!', 1).split(u',', Qt::SkipEmptyParts)) {
                ledger.start(j);
                // Each row must leave every job at least one untried server of its map type in the
                // old table. Otherwise the job would be given up here, before the table shrinks.
                QCOMPARE(
                    ledger.fail(ledger.idOf(j), entries.id(name), Entries::url(name), unavailable, oldTable),
                    RunLedger::Failure::Waits);
                answers << Entries::url(name) + u' ' + unavailable;
            }
            if (running)
                ledger.start(j);
            reasons << answers.join(QStringLiteral("; "));
        }
        const int open = ledger.openJobs();

        // The same Entries object builds this table, so the servers that remain have the ids
        // recorded in the failures. A fresh object would have to make its entries anew.
        const QList<ServerEntry> newTable = entries.table(after);
        QCOMPARE(ledger.giveUpExhausted(newTable), int(givenUp.size()));
        QCOMPARE(ledger.openJobs(), open - int(givenUp.size()));
        const QList<FailedLine> failed = ledger.failedLines();
        QCOMPARE(failed.size(), givenUp.size());
        // The failed lines come in line order, so the indexes in givenUp must be listed in
        // ascending order to pair up with them. Index j was appended as line j + 1.
        for (int k = 0; k < failed.size(); ++k) {
            QCOMPARE(failed.at(k).line, givenUp.at(k) + 1);
            QCOMPARE(failed.at(k).reason, reasons.at(givenUp.at(k)));
        }
        for (int j = 0; j < jobs.size(); ++j)
            QCOMPARE(ledger.openJob(ledger.idOf(j)) == nullptr, givenUp.contains(j));
        // A job given up once is no longer open, so asking again with the same table finds
        // nothing.
        QCOMPARE(ledger.giveUpExhausted(newTable), 0);
    }

    // Jobs that fail on every entry of a long table, their failures interleaved: each given-up line
    // names every answer in the order they came, however long the text grows.
    void givenUpLineNamesEveryAnswer_data()
    {
        QTest::addColumn<int>("entryCount");
        QTest::newRow("one entry") << 1;
        QTest::newRow("three entries") << 3;
        QTest::newRow("a text longer than is shared") << 300;
    }

    void givenUpLineNamesEveryAnswer()
    {
        QFETCH(int, entryCount);
        Entries entries;
        QStringList names;
        for (int k = 0; k < entryCount; ++k)
            names << QStringLiteral("osm:s%1").arg(k);
        const QList<ServerEntry> table = entries.table(names.join(u' '));
        RunLedger ledger;
        ledger.beginList();
        ledger.append(tile(QStringLiteral("osm 3 1 0")), 1);
        ledger.append(tile(QStringLiteral("osm 3 1 1")), 2);
        QStringList answers[2];
        for (int k = 0; k < entryCount; ++k) {
            for (int j = 0; j < 2; ++j) {
                // The two jobs go through the table from opposite ends: with three entries job 0
                // fails on s0, s1, s2 and job 1 on s2, s1, s0. Answers put in table order, or
                // given to the wrong job, would therefore be noticed.
                const int entry = j == 0 ? k : entryCount - 1 - k;
                const QString name = QStringLiteral("s%1").arg(entry);
                // The round number makes every answer of a job different, so a lost, repeated or
                // swapped one changes the text.
                const QString answer = QStringLiteral("%1 %2").arg(unavailable).arg(k);
                ledger.start(j);
                // Only the failure on the last untried entry gives the job up. With a single entry
                // that is already the first one.
                QCOMPARE(ledger.fail(ledger.idOf(j), entries.id(name), Entries::url(name), answer, table),
                         k + 1 == entryCount ? RunLedger::Failure::GivenUp : RunLedger::Failure::Waits);
                answers[j] << Entries::url(name) + u' ' + answer;
            }
        }
        const QList<FailedLine> failed = ledger.failedLines();
        QCOMPARE(failed.size(), 2);
        for (int j = 0; j < 2; ++j) {
            QCOMPARE(failed.at(j).line, j + 1);
            QCOMPARE(failed.at(j).reason, answers[j].join(QStringLiteral("; ")));
        }
    }

    // A list with a job given up, one discarded, one stored and refused lines: gettiles.failed read
    // again asks for exactly the two failed tiles and refuses every refused line again.
    void failedLinesFileReadsBackAsTheFailedLines_data()
    {
        QTest::addColumn<QByteArrayList>("refused");
        const QByteArrayList lines{"osm",
                                   "osm 1 2",
                                   "osm 1 2 ",
                                   "osm 1\r 2",
                                   "osm 1\x01 2 3",
                                   "osm 1 2\xe2\x80\xae 3",
                                   "osm \xff\xfe 2 3",
                                   "\xffosm 1",
                                   "osm 1 2 3 \xc3"};
        // These names pair with the lines above by position, so a new line needs its name at the
        // same place.
        const char* names[] = {"one field",
                               "three fields",
                               "three fields and a trailing blank",
                               "carriage return in a short line",
                               "control character",
                               "right-to-left override",
                               "invalid UTF-8",
                               "invalid UTF-8 in a short line",
                               "invalid UTF-8 after the fourth field"};
        for (int k = 0; k < lines.size(); ++k)
            QTest::newRow(names[k]) << QByteArrayList{lines.at(k)};
        QTest::newRow("all of them") << lines;
    }

    void failedLinesFileReadsBackAsTheFailedLines()
    {
        QFETCH(QByteArrayList, refused);
        Entries entries;
        const QList<ServerEntry> table = entries.table(QStringLiteral("osm:a topo:t"));
        RunLedger ledger;
        ledger.beginList();
        // The refused lines stand between two good ones, which makes the jobs 0, 1 and 2 whatever
        // the row. The topo line ends in CR LF and must still be read as a job.
        readInto(ledger, "osm 5 17 11\n" + refused.join('\n') + "\ntopo 3 1 2\r\nosm 6 1 1\n");
        QCOMPARE(ledger.jobs().size(), 3);
        QCOMPARE(ledger.refusedLines(), int(refused.size()));

        ledger.start(0);
        // Only a serves osm in this table, so the first failure is already the last.
        QCOMPARE(ledger.fail(ledger.idOf(0), entries.id(QStringLiteral("a")),
                             Entries::url(QStringLiteral("a")), unavailable, table),
                 RunLedger::Failure::GivenUp);
        // Line breaks and a control character are put into the answer and the reason on purpose:
        // written out as they are, they would split one failed line into several when the file is
        // read again.
        ledger.noteAnswer(ledger.idOf(1), Entries::url(QStringLiteral("t")),
                          QStringLiteral("429 Too\r\nMany Requests"));
        QVERIFY(ledger.finishNotStored(ledger.idOf(1), QStringLiteral("verworfen:\nleere Antwort\x01")));
        QVERIFY(ledger.finishStored(ledger.idOf(2)));
        QVERIFY(ledger.endList());

        const QList<FailedLine> failed = ledger.failedLines();
        const QByteArray text = failedLinesFileText(failed);
        // Exactly one line feed for each failed line, the last included, shows that no break from
        // a reason got into the file.
        QCOMPARE(text.count('\n'), failed.size());
        QVERIFY(text.endsWith('\n'));
        QVERIFY(text.startsWith("osm 5 17 11 http://a/ 503 Service Unavailable\n"));

        const RequestList again = readRequestList(text);
        QStringList expected{QStringLiteral("job osm,5,17,11")};
        // One refusal is expected for each refused line, between the two failed tiles as in the
        // request. The stored tile "osm 6 1 1" must not come back.
        for (qsizetype k = 0; k < refused.size(); ++k)
            expected << QStringLiteral("refused");
        expected << QStringLiteral("job topo,3,1,2");
        QStringList actual;
        for (int k = 0; k < again.lines.size(); ++k) {
            const RequestLine& line = again.lines.at(k);
            if (line.refusal.isEmpty()) {
                const TileJob& job = line.job;
                actual << QStringLiteral("job ") +
                              QStringList{job.MapType, job.Zoom, job.TileX, job.TileY}.join(u',');
            } else {
                actual << QStringLiteral("refused");
                QVERIFY2(line.bytes.startsWith(refused.at(k - 1)), line.bytes.toHex(' ').constData());
            }
        }
        QCOMPARE(actual, expected);

        for (const FailedLine& line : failed) {
            const QString error = failedLineErrorText(line);
            QVERIFY(error.contains(shownRequestLine(line.tile)));
            // The message must hold no control character, neither from the refused bytes nor from
            // the reason, where a line feed and \x01 were put in above.
            for (const QChar c : error)
                QVERIFY2(c.category() != QChar::Other_Control, qPrintable(error));
        }
    }
};

// No application object is created, which suffices because none of the slots runs an event loop.
// The .moc file has to be included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_APPLESS_MAIN(TestRunLedger)
#include "test_run_ledger.moc"
