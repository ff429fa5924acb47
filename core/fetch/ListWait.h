#pragma once

#include "core/fetch/ListOutcomes.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// What a caller that waits for the lists it wrote knows of them, from the program's outcome records.
// A record is a list's when it names the list's content and was added after the list was written.
class ListWait final {
public:
    // The list numbered list (1, 2, … in the order written) was put in place with this content, when
    // the last record number was lastRecordBefore.
    void addWritten(int list, const QByteArray& content, quint64 lastRecordBefore);

    struct Ended {
        int list = 0;
        quint64 stored = 0;
        quint64 notStored = 0;
    };
    // The lists whose outcome these records tell for the first time, in the order written.
    QList<Ended> take(const QList<ListOutcome>& records);

    int written() const { return int(m_lists.size()); }
    bool allEnded() const { return waitingList() == 0; }
    // The first list written whose outcome is not known yet; 0 when there is none.
    int waitingList() const;
    quint64 stored() const { return m_stored; }
    quint64 notStored() const { return m_notStored; }

private:
    struct Written {
        int list = 0;
        QByteArray digest;
        quint64 after = 0;
        bool ended = false;
    };
    QList<Written> m_lists;
    QSet<quint64> m_taken; // record numbers already counted for a list
    quint64 m_stored = 0;
    quint64 m_notStored = 0;
};

// Whether a copy of the program has held the folder lately: a caller stops waiting once none has for
// the time it grants.
class ProgramPresence final {
public:
    explicit ProgramPresence(qint64 nowMs) : m_lastSeenMs(nowMs) {}
    // Looked at nowMs: whether a copy holds the folder.
    void note(bool held, qint64 nowMs);
    // A list was just put in place: a copy gets the full time to take it.
    void listWritten(qint64 nowMs) { m_lastSeenMs = std::max(m_lastSeenMs, nowMs); }
    // No copy has held the folder for more than graceMs up to nowMs (one seen at nowMs holds it).
    bool goneFor(qint64 graceMs, qint64 nowMs) const { return nowMs - m_lastSeenMs > graceMs; }

private:
    qint64 m_lastSeenMs;
};

// Lines of orvanto-request --wait on standard error.
QString listEndedLine(const ListWait::Ended& ended);
QString waitOutcomeLine(quint64 stored, quint64 notStored);
// Why the waiting ends without an outcome: no copy holds programDir. requestFileThere: a request file
// lies there untaken; otherwise waitingList was taken and its outcome never recorded.
QString noProgramLine(const QString& programDir, int waitingList, bool requestFileThere);
