#include "core/servers/ServerFigures.h"

QString ServerFiguresText(const ServerStats& stats)
{
    const qint64 mean = stats.meanAnswerMs();
    return QStringLiteral("Seit Programmstart:\nGespeicherte Kacheln: %1\nFehlschläge: %2 (Fehler: %3, "
                          "Zeitüberschreitungen: %4)\nMittlere Antwortzeit: %5")
        .arg(stats.Stored)
        .arg(stats.failures())
        .arg(stats.Errors)
        .arg(stats.Timeouts)
        .arg(mean < 0 ? QStringLiteral("–") : QString::number(mean) + QStringLiteral(" ms"));
}

void ServerFigures::transferStarted(int slot, quint32 serverId, qint64 nowMs)
{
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
    t->running = false; // the tile it delivers may still be stored
    ServerStats& stats = m_stats[t->serverId];
    ++stats.Answers;
    stats.AnswerMsTotal += std::max<qint64>(0, nowMs - t->startedMs);
}

void ServerFigures::tileStored(int slot)
{
    if (const Transfer* t = transfer(slot))
        ++m_stats[t->serverId].Stored;
}

void ServerFigures::transferFailed(int slot, bool timedOut)
{
    Transfer* t = transfer(slot);
    if (!t || !t->running)
        return;
    ServerStats& stats = m_stats[t->serverId];
    ++(timedOut ? stats.Timeouts : stats.Errors);
    m_transfers.remove(slot);
}
