/*
 * Collects per-server counts and answer times and formats them as a tooltip. A started transfer
 * ties a slot to a server id; an answer or failure then finds the server through the slot, while
 * stored tiles and refused answers name the server directly.
 */
#include "core/servers/ServerFigures.h"

#include "core/text/TextTools.h"

QString serverFiguresText(const ServerStats& stats)
{
    // Negative means no answer yet and is shown as a dash.
    const qint64 mean = stats.meanAnswerMs();
    QString text =
        QStringLiteral("Seit Programmstart:\nGespeicherte Kacheln: %1\nFehlschläge: %2 (Fehler: %3, "
                       "Zeitüberschreitungen: %4)\nMittlere Antwortzeit: %5")
            .arg(germanNumber(quint64(stats.stored)), germanNumber(quint64(stats.failures())),
                 germanNumber(quint64(stats.errors)), germanNumber(quint64(stats.timeouts)),
                 mean < 0 ? QStringLiteral("–") : germanNumber(quint64(mean)) + QStringLiteral(" ms"));
    if (!stats.lastError.isEmpty())
        text += QStringLiteral("\nLetzter Fehler: ") + stats.lastError;
    return text;
}

void ServerFigures::transferStarted(int slot, quint32 serverId, qint64 nowMs)
{
    // A new transfer replaces the slot's previous one, even if that was never reported as ended.
    m_transfers.insert(slot, Transfer{serverId, nowMs, true});
}

ServerFigures::Transfer* ServerFigures::transfer(int slot)
{
    auto it = m_transfers.find(slot);
    return it == m_transfers.end() ? nullptr : &*it;
}

void ServerFigures::transferAnswered(int slot, qint64 nowMs)
{
    Transfer* t = transfer(slot);
    if (!t || !t->running)
        return;
    // From here a second answer or a late failure for this slot is ignored, so a transfer is
    // counted once.
    t->running = false; // the tile it delivers may still be stored
    ServerStats& stats = m_stats[t->serverId];
    ++stats.answers;
    stats.answerMsTotal += std::max<qint64>(0, nowMs - t->startedMs);
}

void ServerFigures::tileStored(quint32 serverId)
{
    ++m_stats[serverId].stored;
}

void ServerFigures::answerRefused(quint32 serverId, const QString& reason)
{
    ServerStats& stats = m_stats[serverId];
    ++stats.errors;
    stats.lastError = reason;
}

void ServerFigures::transferFailed(int slot, bool timedOut, const QString& reason)
{
    Transfer* t = transfer(slot);
    if (!t || !t->running)
        return;
    ServerStats& stats = m_stats[t->serverId];
    ++(timedOut ? stats.timeouts : stats.errors);
    stats.lastError = reason;
    // Removed last, because t points into this hash.
    m_transfers.remove(slot);
}
