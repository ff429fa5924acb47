#pragma once

#include "core/fetch/RequestFile.h"
#include "core/servers/ServerList.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

// A job's identity for the whole run: the list it belongs to and its place in that list's queue. An
// outcome carries it, so it can only ever reach the job it was meant for.
struct JobId {
    quint32 list = 0; // 0: no job
    int index = -1;

    bool isValid() const { return list != 0 && index >= 0; }
    bool operator==(const JobId& other) const = default;
};

// A line of a list that did not end as a stored tile, and why.
struct FailedLine {
    int line = 0;       // 1-based line number in the request file
    QByteArray request; // the request line as the caller wrote it (its four fields, for a job)
    QString tile;       // "map z/x/y" for a job; the line as shown in the log for a refused one
    QString reason;     // each server asked and what it answered, or why the line was not fetched
};

// The run's lists, their jobs and the outcomes that reach them. A new list begins only when the one
// before has ended; an outcome that names a job of an ended list, or a job that has ended, changes
// nothing. The window's handlers ask it and apply its answers.
class RunLedger final {
public:
    enum class Failure {
        Waits,   // the job waits for another server of its map type
        GivenUp, // every server of its map type has failed it
        Stale,   // not an open job of the current list: nothing changed
    };

    // A new list; the one before has ended.
    void beginList();
    // Ends every open job of the current list for reason (a list left with open jobs when no server
    // could take them). Returns how many.
    int abandonOpenJobs(const QString& reason);
    JobId append(TileJob job, int line);
    void reserve(qsizetype jobs);
    void refuse(int line, const QByteArray& request, const QString& shown, const QString& reason);

    bool hasList() const { return m_list != 0; }
    quint32 list() const { return m_list; }
    JobId idOf(int index) const { return {m_list, index}; }
    const QList<TileJob>& jobs() const { return m_jobs; }
    // The open job named by id, or null.
    const TileJob* openJob(JobId id) const;

    // A free slot takes the job; it can be released again without an outcome (no socket was free).
    void start(int index);
    void release(JobId id);

    // Outcomes; each returns true when it took effect.
    bool finishStored(JobId id);
    // Ended by its answer, with no tile stored (discarded, conversion failed, not writable).
    bool finishNotStored(JobId id, const QString& reason);
    // The transfer on server (its URL as shown, and what it answered) failed.
    Failure fail(JobId id, quint32 server, const QString& serverUrl, const QString& answer,
                 const QList<ServerEntry>& slotTable);
    // An answer on server that did not count against it (a pause the server asked for): only noted.
    void noteAnswer(JobId id, const QString& serverUrl, const QString& answer);
    // The scheduling pass found no server for the job's map type.
    bool drop(int index, const QString& reason);
    // After a rebuild of the slot table: every waiting job that has failed on each server its map
    // type has now is given up. Returns how many.
    int giveUpExhausted(const QList<ServerEntry>& slotTable);

    int openJobs() const { return m_open; }
    int refusedLines() const { return m_refused; }

    // Stores handed to the tile writer whose outcome has not been taken in.
    void storeBegun() { ++m_storesInFlight; }
    void storeEnded() { m_storesInFlight = std::max(0, m_storesInFlight - 1); }
    int storesInFlight() const { return m_storesInFlight; }

    // Every job of the current list has ended and no store is in flight.
    bool listDone() const { return hasList() && m_open == 0 && m_storesInFlight == 0; }
    // Marks the current list as ended once it is done; true the first time only.
    bool endList();
    bool listEnded() const { return m_ended; }

    // The lines of the current list that did not end as stored tiles, in line order.
    QList<FailedLine> failedLines() const;
    // The same, one at a time: a long list's report needs no copy of them all.
    void forEachFailedLine(const std::function<void(const FailedLine&)>& visit) const;
    int failedLineCount() const { return int(m_failedJobs.size() + m_refusedLines.size()); }

private:
    TileJob* open(JobId id);
    void end(int index);
    void recordFailedLine(int index, const QString& reason);
    QString reasonOf(int index, const QString& last) const;
    TileText sharedReason(const QString& reason);
    void addAnswer(int index, const QString& answer);

    quint32 m_list = 0;
    QList<TileJob> m_jobs;
    QList<int> m_lines; // each job's line in the file
    // "server answer; server answer" of each failed transfer of a job still open, by job
    QHash<int, TileText> m_answers;
    QHash<int, QString> m_longAnswers; // a job's answers once too long to share
    int m_open = 0;
    int m_refused = 0;
    int m_storesInFlight = 0;
    bool m_ended = false;
    // A job's failed line is made from its fields when it is reported; its map type is kept here,
    // since the job's own is emptied when it ends.
    struct FailedJob {
        int job = -1;
        TileText mapType;
        TileText reason;
    };
    FailedLine failedLineOf(const FailedJob& failed) const;
    QList<FailedJob> m_failedJobs;
    QList<FailedLine> m_refusedLines; // in line order
    // Answers and reasons, each text once: when a server fails every line, the lines share a few
    // long texts instead of holding one copy each.
    QHash<QString, TileText> m_reasons;
};

// The file the lines of the last list that did not end as stored tiles are written to.
inline QString failedLinesFileName()
{
    return QStringLiteral("gettiles.failed");
}

// Text of gettiles.failed: one line per failed line, the request's four fields, a blank, the reason.
// Read again as a request file, it asks for exactly the tiles that failed; a refused line stays
// refused.
QByteArray failedLinesFileText(const QList<FailedLine>& lines);
QByteArray failedLineFileText(const FailedLine& line); // one line of it

// One line for standard error about a line that did not end as a stored tile.
QString failedLineErrorText(const FailedLine& line);
