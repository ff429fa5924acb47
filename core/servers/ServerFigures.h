#pragma once

#include <QHash>
#include <QString>

// What one server entry achieved since the program started.
struct ServerStats {
    int stored = 0;   // tiles written to the tile tree from its answers
    int errors = 0;   // failed transfers
    int timeouts = 0; // transfers abandoned after the time-out
    int answers = 0;  // transfers that delivered data
    qint64 answerMsTotal = 0;
    QString lastError; // why its latest failed transfer failed

    int failures() const { return errors + timeouts; }
    // Mean time from the start of a transfer to its data, in ms; negative without any answer.
    qint64 meanAnswerMs() const { return answers > 0 ? (answerMsTotal + answers / 2) / answers : -1; }
};

// Tooltip of a server's line in the lists; the reason of the latest failure ends it.
QString serverFiguresText(const ServerStats& stats);

// Figures of all server entries, keyed by ServerEntry::id. A transfer is attributed to the entry its
// slot served when it started, so a slot table rebuilt meanwhile does not move it to another server.
class ServerFigures final {
public:
    void transferStarted(int slot, quint32 serverId, qint64 nowMs);
    void transferAnswered(int slot, qint64 nowMs);
    void transferFailed(int slot, bool timedOut, const QString& reason);
    // A tile is stored, or an answer turned out to be no tile (an error of its entry, though data
    // arrived), once the transfer is over: counted for the entry that sent it.
    void tileStored(quint32 serverId);
    void answerRefused(quint32 serverId, const QString& reason);

    ServerStats stats(quint32 serverId) const { return m_stats.value(serverId); }

private:
    struct Transfer {
        quint32 serverId = 0;
        qint64 startedMs = 0;
        bool running = false;
    };
    Transfer* transfer(int slot);

    QHash<int, Transfer> m_transfers; // the latest transfer of each slot
    QHash<quint32, ServerStats> m_stats;
};
