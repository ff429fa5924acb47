#pragma once

#include "core/config/RetrySetting.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTime>
#include <QtGlobal>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// A server's trouble is not the tile's fault. A server entry that asks for a pause (429, or 503 with
// Retry-After) is left alone for that time; a transient failure (time-out, refused or reset
// connection, cut body, 5xx) is tried again on the same entry after a back-off before it counts as
// the entry's failure; an entry whose last transfers all failed transiently is paused with a growing
// back-off. Times are milliseconds on one monotonic clock, given by the caller.

constexpr qint64 defaultAskedPauseMs = 30 * 1000;  // a 429 that names no time
constexpr qint64 maxAskedPauseMs = 10 * 60 * 1000; // the longest pause a server may ask for
constexpr int pausesCountingAsFailure = 5;         // asked pauses one job meets on one entry
constexpr int failuresMakingEntrySick = 5;         // transient failures in a row on one entry
constexpr qint64 firstSickPauseMs = 2 * 1000;      // doubled at each further pause in a row
constexpr qint64 maxSickPauseMs = 5 * 60 * 1000;

// The monotonic clock the pauses are measured on.
qint64 troubleClockMs();

// Wait before retry number n (1-based): 1 s, then 4 s, then 16 s, at most 30 s.
qint64 retryDelayMs(int retry);
// Length of the n-th pause in a row of a sick entry (1-based): 2 s doubling, at most 5 minutes.
qint64 sickPauseMs(int pause);

class ServerTrouble final {
public:
    // What became of a job whose transfer on an entry met trouble.
    struct Verdict {
        bool countsAsFailure = false; // record it as the entry's failure now (failover, give-up)
        qint64 retryInMs = -1;        // for a retry: the job waits that long for this entry
        qint64 entryPausedMs = -1;    // the entry has just begun a pause of that length
    };

    void setRetries(int retries) { m_retries = qBound(0, retries, maxRetries); }
    int retries() const { return m_retries; }

    // The server asked the entry to pause for retryAfterSeconds (defaultAskedPauseMs when it named no
    // time, at most maxAskedPauseMs; the entry's pause only grows). The job is free for other
    // entries; it counts as failed on this one once it has met pausesCountingAsFailure such pauses
    // there.
    Verdict pauseAsked(int job, quint32 server, std::optional<qint64> retryAfterSeconds, qint64 nowMs);
    // A transient failure of the job's transfer on the entry. Without retries it counts at once and
    // no entry is paused for being sick.
    Verdict transientFailure(int job, quint32 server, qint64 nowMs);
    // Any other failure, counted at once by the caller: the entry answered, so it is not sick.
    void finalFailure(int job, quint32 server);
    // The job's transfer on the entry gave an answer that ends the job (a tile, unchanged, …).
    void answered(int job, quint32 server);

    // The entry takes no transfer before this time; 0 when it is not paused.
    qint64 pausedUntil(quint32 server) const { return m_entries.value(server).pausedUntil; }
    bool isPaused(quint32 server, qint64 nowMs) const { return pausedUntil(server) > nowMs; }
    // The entries paused at nowMs, looked up among the pauses not over yet, not among all entries.
    std::vector<quint32> pausedEntries(qint64 nowMs) const;
    // Whether the job may start on the entry now, as far as trouble goes: a job waiting to be retried
    // on an entry goes only there, once its back-off is over, unless that entry is paused meanwhile.
    bool mayStart(int job, quint32 server, qint64 nowMs) const;
    // The entry the job waits to be retried on; 0 when it waits for none.
    quint32 retryServer(int job) const { return m_jobs.value(job).retryServer; }
    // The job waits for a retry on some entry.
    bool waitsForRetry(int job) const { return m_jobs.value(job).retryServer != 0; }
    // Some job has trouble recorded: without any, mayStart is true for every job.
    bool anyJobTrouble() const { return !m_jobs.isEmpty(); }

    // The entries of a new slot table: jobs waiting for an entry that is gone are free again.
    void keepEntries(const QList<quint32>& servers);
    // A new list: the jobs' trouble is forgotten; the entries keep their pauses.
    void beginList() { m_jobs.clear(); }

private:
    struct Entry {
        qint64 pausedUntil = 0;
        int transientInRow = 0;
        int sickPauses = 0; // pauses in a row for being sick
    };
    struct PausesMet {
        quint32 server = 0;
        int count = 0;
    };
    struct Job {
        quint32 retryServer = 0; // 0: waits for no entry
        int retriesUsed = 0;
        qint64 notBefore = 0;
        QList<PausesMet> pausesMet;
    };
    void forgetRetry(int job);
    void setPausedUntil(quint32 server, Entry& entry, qint64 until);

    int m_retries = defaultRetries;
    QHash<quint32, Entry> m_entries;
    std::set<std::pair<qint64, quint32>> m_pauses; // (pausedUntil, entry) of every entry ever paused
    QHash<int, Job> m_jobs;                        // only jobs that met trouble
};

// Log entry for a pause of an entry: asked for by the server, or for being sick. The entry is shown
// by its URL as the lists show it; now is the clock time the pause begins.
QString entryPauseLogEntry(const QString& serverUrl, bool asked, const QString& answer, qint64 pauseMs,
                           const QTime& now);
// Log entry for a retry of slot i's tile after a transient failure.
QString retryLogEntry(int slot, const QString& tileY, const QString& answer, qint64 retryInMs);
