// A server's trouble on its own: what a pause asked for, a transient failure and a sick entry do to
// the job and the entry, the setting that counts the retries, and the pass that keeps to the pauses.
#include "core/fetch/Scheduling.h"
#include "core/fetch/ServerTrouble.h"
#include "core/fetch/SlotTable.h"

#include <QtTest>

#include <algorithm>

namespace {

// These ids also equal the positions of the two entries in the table of the pass test, so a start
// "0@1" there means job 0 on entry a.
constexpr quint32 a = 1;
constexpr quint32 b = 2;

// Outcomes in order, each "p<seconds>" (a pause asked for, "p-" naming no time), "t" (transient),
// "f" (any other failure) or "ok", all for job 0 on entry a, one second apart. The verdicts as text:
// "r<ms>" a retry, "P<ms>" the entry paused, "F" counted as failure, "-" nothing of these.
QString verdicts(ServerTrouble& trouble, const QString& outcomes)
{
    QStringList texts;
    qint64 now = 0;
    for (const QString& outcome : outcomes.split(u' ')) {
        now += 1000;
        // A fresh verdict each time. The two calls that return none leave it as it is, which
        // prints as "-".
        ServerTrouble::Verdict verdict;
        if (outcome.startsWith(u'p')) {
            const QString seconds = outcome.mid(1);
            verdict = trouble.pauseAsked(
                0, a, seconds == u"-" ? std::nullopt : std::optional<qint64>(seconds.toLongLong()), now);
        } else if (outcome == u"t") {
            verdict = trouble.transientFailure(0, a, now);
        } else if (outcome == u"f") {
            trouble.finalFailure(0, a);
        } else {
            trouble.answered(0, a);
        }
        QString text;
        // Zero is a real value here: a pause of 0 s prints as "P0", so the checks compare with
        // zero and do not test for non-zero.
        if (verdict.retryInMs >= 0)
            text += u'r' + QString::number(verdict.retryInMs);
        if (verdict.entryPausedMs >= 0)
            text += u'P' + QString::number(verdict.entryPausedMs);
        if (verdict.countsAsFailure)
            text += u'F';
        texts << (text.isEmpty() ? QStringLiteral("-") : text);
    }
    return texts.join(u' ');
}

ServerEntry entry(quint32 id, const QString& mapType)
{
    ServerEntry server;
    server.Url = QStringLiteral("http://s%1/").arg(id);
    server.MapType = mapType;
    server.id = id;
    return server;
}

// Writes a plan as job@slot in the order of its actions. Without a start the text is "pending "
// with its trailing blank, which the expected texts must contain.
QString startsText(const PassPlan& plan)
{
    QStringList starts;
    for (const PassAction& action : plan.actions)
        starts << QStringLiteral("%1@%2").arg(action.job).arg(action.slot);
    return (plan.pending ? QStringLiteral("pending ") : QStringLiteral("done ")) + starts.join(u' ');
}

} // namespace

class TestServerTrouble : public QObject {
    Q_OBJECT

private slots:
    void verdictsFollowTheAnswers_data()
    {
        QTest::addColumn<int>("retries");
        QTest::addColumn<QString>("outcomes");
        QTest::addColumn<QString>("expected");
        // Two retries allow two waits, each four times the last; the third failure finds none left
        // and counts.
        QTest::newRow("retries 1 s, then 4 s, then the failure counts") << 2 << "t t t"
                                                                        << "r1000 r4000 F";
        // The fourth wait would be 64 s and is cut to 30 s. The fifth failure in a row also pauses
        // the entry for 2 s, and the sixth uses up the retries while the pause doubles to 4 s.
        QTest::newRow("five retries back off up to 30 s") << 5 << "t t t t t t"
                                                          << "r1000 r4000 r16000 r30000 r30000P2000 P4000F";
        // Six failures would be enough for a pause, but with retries set to 0 that part is
        // switched off too.
        QTest::newRow("without retries a failure counts at once, no entry is paused") << 0 << "t t t t t t"
                                                                                      << "F F F F F F";
        // The seventh failure shows two separate counts: the job starts over with 1 s after its
        // failure counted, while the entry's pause goes on doubling to 8 s.
        QTest::newRow("five transient failures in a row pause the entry, doubling")
            << 5 << "t t t t t t t"
            << "r1000 r4000 r16000 r30000 r30000P2000 P4000F r1000P8000";
        // After the answer the pause begins at 2 s again, not at 4 s, so the doubling is reset
        // along with the count.
        QTest::newRow("an answer ends the row and the back-off")
            << 5 << "t t t t t ok t t t t t"
            << "r1000 r4000 r16000 r30000 r30000P2000 - r1000 r4000 r16000 r30000 r30000P2000";
        // Without the reset the last failure would be the fifth in a row and pause the entry;
        // instead it is the first of a new row.
        QTest::newRow("a failure that counts at once is an answer too")
            << 5 << "t t t t f t"
            << "r1000 r4000 r16000 r30000 - r1000";
        // 3600 s is cut to 600 s, so the pause set at 3000 ms runs to 603000. The last request, at
        // 4000 with 0 s, would end earlier and changes nothing, hence "-".
        QTest::newRow("asked pauses: the time asked, 30 s for none, at most 10 minutes, never shortened")
            << 2 << "p3 p- p3600 p0"
            << "P3000 P30000 P600000 -";
        // The sixth gives no F: the count of asked pauses starts again after the failure.
        QTest::newRow("the fifth asked pause counts as failure") << 2 << "p1 p1 p1 p1 p1 p1"
                                                                 << "P1000 P1000 P1000 P1000 P1000F P1000";
        QTest::newRow("asked pauses count without retries too") << 0 << "p0 p0 p0 p0 p0"
                                                                << "P0 P0 P0 P0 P0F";
        // Without the fresh start, the failure after p0 would be the third and count at once.
        QTest::newRow("a pause asked for starts the retries afresh") << 2 << "t t p0 t t t"
                                                                     << "r1000 r4000 P0 r1000 r4000 F";
    }

    void verdictsFollowTheAnswers()
    {
        QFETCH(int, retries);
        QFETCH(QString, outcomes);
        QFETCH(QString, expected);
        ServerTrouble trouble;
        trouble.setRetries(retries);
        QCOMPARE(verdicts(trouble, outcomes), expected);
    }

    // A job waiting for its retry goes only to its entry, once the back-off is over; while that entry
    // is paused, any entry may take it. Paused entries take no job; an entry that is gone frees it.
    void retriesAndPausesSteerTheJob()
    {
        // The retries are not set here, so the test relies on the default allowing at least one.
        ServerTrouble trouble;
        trouble.transientFailure(7, a, 0); // retry on a from 1000 ms
        QVERIFY(!trouble.mayStart(7, a, 999));
        QVERIFY(trouble.mayStart(7, a, 1000));
        QVERIFY(!trouble.mayStart(7, b, 1000));
        QVERIFY(trouble.mayStart(8, b, 0)); // other jobs are free
        QVERIFY(trouble.waitsForRetry(7));

        // Asked by another job, yet it holds for the entry as a whole: 1000 + 5 * 1000 = 6000, and
        // at 6000 itself the pause is over.
        trouble.pauseAsked(9, a, 5, 1000); // a paused until 6000 ms
        QVERIFY(trouble.isPaused(a, 5999));
        QVERIFY(!trouble.isPaused(a, 6000));
        // Job 7 was bound to a, but a is paused at 2000, so b may take it. At 6000 the pause has
        // ended and the binding holds again.
        QVERIFY(trouble.mayStart(7, b, 2000));
        QVERIFY(!trouble.mayStart(7, b, 6000));

        // Entry a is no longer among those kept, so the wait for it is dropped; the same question
        // at 6000 was answered with no just before.
        trouble.keepEntries({b});
        QVERIFY(trouble.mayStart(7, b, 6000));
        QVERIFY(!trouble.waitsForRetry(7));

        trouble.transientFailure(3, b, 0);
        trouble.beginList();
        // This is true although a is still paused at that time: mayStart answers for the job's
        // retry, not for a pause of the entry asked about. A caller has to ask isPaused as well.
        QVERIFY(trouble.mayStart(3, a, 0));
        QVERIFY(trouble.isPaused(a, 5999)); // pauses outlast the list
    }

    void passKeepsToPausesAndRetries_data()
    {
        QTest::addColumn<QString>("trouble"); // "pause a 5": a paused 5 s; "retry 0 a": job 0 waits for a
        // The values in the rows must have exactly this type; a plain 0 would be an int and stop
        // the test with a type mismatch.
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no trouble") << "" << qint64(0) << "pending 0@1 1@2";
        // Job 0 takes the remaining slot 2 and job 1 has to wait, so there is one start.
        QTest::newRow("paused entry: its jobs go to the other") << "pause a 5" << qint64(0) << "pending 0@2";
        QTest::newRow("pause over") << "pause a 5" << qint64(5000) << "pending 0@1 1@2";
        QTest::newRow("both paused: the jobs wait") << "pause a 5,pause b 5" << qint64(0) << "pending ";
        // Job 0 may not start before 1000 ms, but it does not hold a back: job 1 behind it takes
        // slot 1.
        QTest::newRow("retry waits for its entry") << "retry 0 a" << qint64(0) << "pending 1@1";
        QTest::newRow("retry after its back-off") << "retry 0 a" << qint64(1000) << "pending 0@1 1@2";
        // The back-off is over, but a is paused until 5000, so job 0 moves to slot 2 and job 1
        // finds no slot.
        QTest::newRow("retry goes elsewhere while its entry is paused")
            << "retry 0 a,pause a 5" << qint64(1000) << "pending 0@2";
    }

    void passKeepsToPausesAndRetries()
    {
        QFETCH(QString, trouble);
        QFETCH(qint64, nowMs);
        QFETCH(QString, expected);
        // Slot 0 is filled with a default entry so that a and b stand at 1 and 2, the slot numbers
        // in the expected starts.
        const QList<ServerEntry> table{ServerEntry{}, entry(a, QStringLiteral("osm")),
                                       entry(b, QStringLiteral("osm"))};
        const QHash<QString, int> mapTypes{{QStringLiteral("osm"), 1}};
        QList<TileJob> jobs(2);
        for (TileJob& job : jobs)
            job.MapType = QStringLiteral("osm");
        ServerTrouble servers;
        // Skipping empty parts makes the empty text of the first row mean no step at all.
        for (const QString& step : trouble.split(u',', Qt::SkipEmptyParts)) {
            const QStringList words = step.split(u' ');
            // The entry stands second in a pause step and third in a retry step, so it is searched
            // for as a whole word rather than by position.
            const quint32 id = words.contains(QStringLiteral("a")) ? a : b;
            if (words.first() == u"pause")
                servers.pauseAsked(9, id, words.at(2).toLongLong(), 0);
            else
                servers.transientFailure(words.at(1).toInt(), id, 0);
        }
        const PassPlan plan =
            planSchedulingPass(jobs, 0, table, mapTypes, {false, true, true}, std::numeric_limits<int>::max(),
                               nullptr, Courtesy{&servers, nowMs});
        QCOMPARE(startsText(plan), expected);
    }

    // The entries paused at a time are found among the pauses, as isPaused tells them one by one:
    // asked pauses, pauses for being sick, pauses that grow, pauses that are over.
    void pausedEntriesAreTheOnesPausedNow_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QList<quint32>>("paused");
        QTest::newRow("at the start") << qint64(0) << QList<quint32>{1, 2, 3};
        // The end of a pause no longer belongs to it: entry 1 is free at exactly 2000.
        QTest::newRow("the short asked pause over") << qint64(2000) << QList<quint32>{2, 3};
        QTest::newRow("the sick pause over") << qint64(2200) << QList<quint32>{2};
        QTest::newRow("the grown pause still on") << qint64(59999) << QList<quint32>{2};
        QTest::newRow("every pause over") << qint64(60000) << QList<quint32>{};
    }

    void pausedEntriesAreTheOnesPausedNow()
    {
        QFETCH(qint64, now);
        QFETCH(QList<quint32>, paused);
        ServerTrouble trouble;
        // Retries must be above zero, or failures would not pause entry 3 at all.
        trouble.setRetries(2);
        trouble.pauseAsked(1, 1, 2, 0);  // entry 1 until 2000
        trouble.pauseAsked(2, 2, 10, 0); // entry 2 until 10000 ...
        trouble.pauseAsked(3, 2, 60, 0); // ... grown to 60000
        // Different jobs fail once each on the same entry, so the row is counted per entry and not
        // per job. The pause is the first one, 2 s: 200 + 2000 = 2200.
        for (int job = 10; job < 10 + failuresMakingEntrySick; ++job)
            trouble.transientFailure(job, 3, 200); // entry 3 sick: until 2200
        std::vector<quint32> found = trouble.pausedEntries(now);
        // The order of the ids found is left open, so they are sorted before comparing.
        std::sort(found.begin(), found.end());
        QCOMPARE(QList<quint32>(found.begin(), found.end()), paused);
        // Entry 4 had no trouble and must be reported as not paused.
        for (quint32 entry = 1; entry <= 4; ++entry)
            QCOMPARE(trouble.isPaused(entry, now), paused.contains(entry));
    }

    // Whatever is not a whole number from 0 to 5 falls back to 2 with a complaint. A missing key
    // gives the same 2 silently, while a key with an empty value complains.
    void retriesSettingIsReadStrictly_data()
    {
        QTest::addColumn<QString>("stored"); // "<none>": no key
        QTest::addColumn<int>("retries");
        QTest::addColumn<bool>("complains");
        QTest::newRow("no key") << "<none>" << 2 << false;
        QTest::newRow("0") << "0" << 0 << false;
        QTest::newRow("5") << "5" << 5 << false;
        QTest::newRow("6") << "6" << 2 << true;
        QTest::newRow("-1") << "-1" << 2 << true;
        QTest::newRow("empty") << "" << 2 << true;
        QTest::newRow("text") << "drei" << 2 << true;
        QTest::newRow("a number and text") << "3x" << 2 << true;
    }

    void retriesSettingIsReadStrictly()
    {
        QFETCH(QString, stored);
        QFETCH(int, retries);
        QFETCH(bool, complains);
        QString problem;
        // A missing key is passed as no value, which keeps it apart from an empty text.
        const std::optional<QString> value =
            stored == u"<none>" ? std::nullopt : std::optional<QString>(stored);
        QCOMPARE(retriesSetting(value, &problem), retries);
        QCOMPARE(!problem.isEmpty(), complains);
        if (complains)
            QCOMPARE(problem, QStringLiteral("Wiederholungen=") + stored +
                                  QStringLiteral(" ungültig (erlaubt 0 bis 5), es gilt 2"));
    }

    void logEntriesNameServerAndTime()
    {
        // The end time wraps at midnight: 23:59:50 plus 30 s is 00:00:20. The time is passed in,
        // so the text does not depend on the clock.
        QCOMPARE(entryPauseLogEntry(QStringLiteral("http://t/"), true, QStringLiteral("HTTP 429"), 30000,
                                    QTime(23, 59, 50)),
                 QStringLiteral(
                     "http://t/ - Server bittet um Pause (HTTP 429): keine Anfrage für 30 s, bis 00:00:20"));
        QCOMPARE(
            entryPauseLogEntry(QStringLiteral("http://t/"), false, QStringLiteral("HTTP 502"), 2000,
                               QTime(8, 0, 0)),
            QStringLiteral("http://t/ - Server gestört (HTTP 502): keine Anfrage für 2 s, bis 08:00:02"));
        // The wait is given in milliseconds and shown in seconds, and .png is added to the tile
        // name.
        QCOMPARE(retryLogEntry(3, QStringLiteral("11"), QStringLiteral("Verbindung abgelehnt"), 4000),
                 QStringLiteral("3 - Wiederholung in 4 s: 11.png (Verbindung abgelehnt)"));
    }
};

// The moc output is included because the test class is declared in this source file; no window
// system is needed.
QTEST_GUILESS_MAIN(TestServerTrouble)
#include "test_server_trouble.moc"
