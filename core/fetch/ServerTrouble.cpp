/*
 * Decides how long a server entry rests and where a job may go after trouble. A failed transfer is
 * reported with its job, entry and time; the verdict says whether it counts as a failure, is
 * retried, or began a pause. Pause ends sit both in the entry's record and in a set ordered by
 * time, kept in step by one setter, so running pauses are found without a walk over the entries. A
 * job's record lasts while it holds a retry or pauses met, and a query without a record finds the
 * job free.
 */
#include "core/fetch/ServerTrouble.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <limits>

qint64 troubleClockMs()
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}

qint64 retryDelayMs(int retry)
{
    constexpr qint64 longest = 30 * 1000;
    qint64 delay = 1000;
    // Stopping at the limit keeps a large retry number from overflowing. Retry 4 multiplies up to
    // 64000 and is cut to 30000.
    for (int n = 1; n < retry && delay < longest; ++n)
        delay *= 4;
    return std::min(delay, longest);
}

qint64 sickPauseMs(int pause)
{
    qint64 length = firstSickPauseMs;
    // Pause 8 gives 256000 ms; pause 9 doubles to 512000 and is cut to 300000.
    for (int n = 1; n < pause && length < maxSickPauseMs; ++n)
        length *= 2;
    return std::min(length, maxSickPauseMs);
}

ServerTrouble::Verdict ServerTrouble::pauseAsked(int job, quint32 server,
                                                 std::optional<qint64> retryAfterSeconds, qint64 nowMs)
{
    Verdict verdict;
    Entry& entry = m_entries[server];
    entry.transientInRow = 0; // it answered
    entry.sickPauses = 0;
    // Clamped in seconds before multiplying, so a huge value cannot overflow: 700 s becomes 600000
    // ms, a negative one 0.
    const qint64 pauseMs = retryAfterSeconds
                               ? std::clamp<qint64>(*retryAfterSeconds, 0, maxAskedPauseMs / 1000) * 1000
                               : defaultAskedPauseMs;
    const qint64 until = nowMs + pauseMs;
    // A longer pause already running stays, and entryPausedMs then remains -1.
    if (until >= entry.pausedUntil) {
        setPausedUntil(server, entry, until);
        verdict.entryPausedMs = until - nowMs;
    }
    // Must come before the reference below is taken, since it may erase the job's record.
    forgetRetry(job);
    Job& state = m_jobs[job];
    auto met = std::find_if(state.pausesMet.begin(), state.pausesMet.end(),
                            [server](const PausesMet& p) { return p.server == server; });
    if (met == state.pausesMet.end())
        met = state.pausesMet.insert(state.pausesMet.end(), PausesMet{server, 0});
    if (++met->count >= pausesCountingAsFailure) {
        state.pausesMet.erase(met); // failed there now: the job never goes to that entry again
        verdict.countsAsFailure = true;
        if (state.pausesMet.isEmpty())
            m_jobs.remove(job);
    }
    return verdict;
}

ServerTrouble::Verdict ServerTrouble::transientFailure(int job, quint32 server, qint64 nowMs)
{
    Verdict verdict;
    if (m_retries == 0) {
        verdict.countsAsFailure = true;
        return verdict;
    }
    Entry& entry = m_entries[server];
    // The count is not reset when a pause begins: the fifth failure in a row pauses for 2 s, the
    // sixth for 4 s.
    if (++entry.transientInRow >= failuresMakingEntrySick) {
        const qint64 pause = sickPauseMs(++entry.sickPauses);
        setPausedUntil(server, entry, std::max(entry.pausedUntil, nowMs + pause));
        verdict.entryPausedMs = pause;
    }
    Job& state = m_jobs[job];
    // Retries are counted per entry, so failing on another one starts again from zero.
    if (state.retryServer != server) {
        state.retryServer = server;
        state.retriesUsed = 0;
    }
    // With 3 retries, failures one to three wait 1, 4 and 16 s; the fourth counts.
    if (state.retriesUsed < m_retries) {
        verdict.retryInMs = retryDelayMs(++state.retriesUsed);
        state.notBefore = nowMs + verdict.retryInMs;
    } else {
        verdict.countsAsFailure = true;
        forgetRetry(job);
    }
    return verdict;
}

void ServerTrouble::finalFailure(int job, quint32 server)
{
    // Looked up without creating a record; a pause already running is left to end by itself.
    if (const auto found = m_entries.find(server); found != m_entries.end()) {
        found->transientInRow = 0;
        found->sickPauses = 0;
    }
    forgetRetry(job);
}

void ServerTrouble::answered(int job, quint32 server)
{
    finalFailure(job, server);
    // Also drops the pauses met, which forgetting the retry alone would keep.
    m_jobs.remove(job);
}

bool ServerTrouble::mayStart(int job, quint32 server, qint64 nowMs) const
{
    const auto found = m_jobs.constFind(job);
    if (found == m_jobs.cend() || found->retryServer == 0)
        return true;
    if (found->retryServer == server)
        return nowMs >= found->notBefore;
    // Other entries open up while the awaited one is paused, whatever is left of the back-off.
    return isPaused(found->retryServer, nowMs);
}

void ServerTrouble::keepEntries(const QList<quint32>& servers)
{
    // Collected first, because forgetting a retry may erase from the hash being walked.
    QList<int> freed;
    for (auto it = m_jobs.cbegin(); it != m_jobs.cend(); ++it) {
        if (it->retryServer != 0 && !servers.contains(it->retryServer))
            freed.append(it.key());
    }
    for (int job : std::as_const(freed))
        forgetRetry(job);
}

void ServerTrouble::setPausedUntil(quint32 server, Entry& entry, qint64 until)
{
    // The old time is part of the set's key, so the pair must go before the time is overwritten.
    if (entry.pausedUntil != 0)
        m_pauses.erase({entry.pausedUntil, server});
    entry.pausedUntil = until;
    if (until != 0)
        m_pauses.insert({until, server});
}

std::vector<quint32> ServerTrouble::pausedEntries(qint64 nowMs) const
{
    std::vector<quint32> paused;
    // The largest entry number skips pauses ending exactly at nowMs, matching the strict
    // comparison in isPaused.
    for (auto it = m_pauses.upper_bound({nowMs, std::numeric_limits<quint32>::max()}); it != m_pauses.end();
         ++it)
        paused.push_back(it->second);
    return paused;
}

void ServerTrouble::forgetRetry(int job)
{
    const auto found = m_jobs.find(job);
    if (found == m_jobs.end())
        return;
    found->retryServer = 0;
    found->retriesUsed = 0;
    found->notBefore = 0;
    // Pauses met must outlive the retry, or their count would start over.
    if (found->pausesMet.isEmpty())
        m_jobs.erase(found);
}

namespace {

QString wholeSeconds(qint64 ms)
{
    // Rounds up, so 1500 ms shows as 2 s; negative values show as 0.
    return QString::number((std::max<qint64>(0, ms) + 999) / 1000) + QStringLiteral(" s");
}

} // namespace

QString entryPauseLogEntry(const QString& serverUrl, bool asked, const QString& answer, qint64 pauseMs,
                           const QTime& now)
{
    const QString what = asked ? QStringLiteral("Server bittet um Pause") : QStringLiteral("Server gestört");
    // The pause is capped before narrowing to int for the clock time, which wraps at midnight.
    return serverUrl + QStringLiteral(" - ") + what + QStringLiteral(" (") + answer +
           QStringLiteral("): keine Anfrage für ") + wholeSeconds(pauseMs) + QStringLiteral(", bis ") +
           now.addMSecs(int(std::min<qint64>(pauseMs, maxSickPauseMs + maxAskedPauseMs)))
               .toString(QStringLiteral("HH:mm:ss"));
}

QString retryLogEntry(int slot, const QString& tileY, const QString& answer, qint64 retryInMs)
{
    return QString::number(slot) + QStringLiteral(" - Wiederholung in ") + wholeSeconds(retryInMs) +
           QStringLiteral(": ") + tileY + QStringLiteral(".png (") + answer + u')';
}
