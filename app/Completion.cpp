#include "app/Desktop.h"
#include "app/Form1.h"
#include "core/errors/RuntimeError.h"
#include "core/transfer/Download.h"

#include <QDir>
#include <QFileInfo>
#include <QTime>
#include <QTimer>

bool Form1::FolderExists(const QString& path) const
{
    return QFileInfo(path).isDir();
}

bool Form1::MakePathX(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString upToLastSlash = path.left(path.lastIndexOf(u'/') + 1);
    if (upToLastSlash.isEmpty() || QDir().mkpath(upToLastSlash))
        return false;
    Desktop::MsgBox(QStringLiteral("Pfad konnte nicht angelegt werden.\r\n") + path, QMessageBox::Ok);
    return true;
}

void Form1::Download1_HTMLComplete(int i, const QByteArray& receivedData)
{
    if (i < 1)
        return;
    noteTransferAnswered(i);
    const QByteArray answer = receivedData; // the element goes away with the slot
    const Download* download = Download1(i);
    const std::optional<qint64> modified = download ? download->lastModified() : std::nullopt;
    const TileValidity validity = download ? download->validity() : TileValidity();
    const quint32 server = m_scheduler.transferServer.value(i);
    const QString serverUrl = m_scheduler.transferUrl.value(i);
    const JobId job = m_scheduler.transferJob.value(i);
    m_scheduler.trouble.answered(job.index, server);
    // The outcome's place among the slot's outcomes is taken now, before a box can open.
    const quint64 ticket = m_storage.nextTicket();
    m_slotOutcomes.expect(i, ticket);
    m_ledger.storeBegun();
    try {
        if (QTimer* kill = Timer_Kill(i))
            kill->stop();
        if (QTimer* timer = TimerX(i))
            timer->stop();
        slotJobIndex(i); // the slot's tag names its job
        if (!m_ledger.openJob(job))
            throw RuntimeError(RuntimeError::SubscriptOutOfRange);
    } catch (...) {
        const int error = currentRuntimeError().number();
        settleStore(ticket, [this, i, job, error] { finishJobAfterError(i, job, error); });
        endTransfer(i);
        queueSchedulingPass();
        return;
    }
    // The slot's next request goes out before this tile is handed to the writer: the server works on
    // it meanwhile.
    endTransfer(i);
    runSchedulingPassNow();
    PendingStore store;
    store.ticket = ticket;
    store.slot = i;
    store.job = job;
    store.server = server;
    store.serverUrl = serverUrl;
    store.modified = modified;
    store.validity = validity;
    storeTile(std::move(store), answer);
}

// The server's tile is the one in the tree: it stays as it is, and the job is done as if stored.
void Form1::Download1_HTMLNotModified(int i)
{
    if (i < 1)
        return;
    noteTransferAnswered(i);
    const quint32 server = m_scheduler.transferServer.value(i);
    const JobId job = m_scheduler.transferJob.value(i);
    m_scheduler.trouble.answered(job.index, server);
    const Download* download = Download1(i);
    const TileValidity validity = download ? download->validity() : TileValidity();
    try {
        if (QTimer* kill = Timer_Kill(i))
            kill->stop();
        slotJobIndex(i);
        if (!m_ledger.openJob(job))
            throw RuntimeError(RuntimeError::SubscriptOutOfRange);
        m_slotOutcomes.deliver(
            i, [this, i, job, server, validity] { keepUnchangedTile(i, job, server, validity); });
    } catch (...) {
        const int error = currentRuntimeError().number();
        m_slotOutcomes.deliver(i, [this, i, job, error] { finishJobAfterError(i, job, error); });
    }
    endTransfer(i);
    queueSchedulingPass();
}

void Form1::Download1_HTMLError(int i)
{
    const Download* download = Download1(i);
    const Download::Failure failure = download ? download->lastFailure() : Download::Failure::Error;
    if (i >= 1 && failure == Download::Failure::NoSocket) {
        waitForSocket(i);
        return;
    }
    if (i >= 1 && failure == Download::Failure::TimedOut) {
        SlotTimeout(i); // libcurl's own limit, reached while the loop was held: a time-out like any
        return;
    }
    noteTransferFailed(i, false, download ? download->lastError() : QString());
    const QString reason = download ? download->failureReason() : QString();
    const QString answer = reason.isEmpty() ? QStringLiteral("Fehler") : reason;
    const int job = m_scheduler.transferJob.value(i).index;
    const quint32 server = m_scheduler.transferServer.value(i);
    ServerTrouble& trouble = m_scheduler.trouble;
    if (i >= 1 && failure == Download::Failure::PauseAsked) {
        meetTrouble(i, trouble.pauseAsked(job, server, download->retryAfterSeconds(), troubleClockMs()),
                    answer, Trouble::PauseAsked);
        return;
    }
    if (i >= 1 && failure == Download::Failure::Transient) {
        meetTrouble(i, trouble.transientFailure(job, server, troubleClockMs()), answer, Trouble::Transient);
        return;
    }
    trouble.finalFailure(job, server);
    failTransfer(i, answer);
}

// The transfer of slot i met its server's trouble (a pause asked for, a transient failure or a
// time-out): the verdict counts it as the entry's failure now, or lets the job wait for a retry or
// another entry. An entry's pause takes effect at once, before the next pass could start a transfer
// on the slot.
void Form1::meetTrouble(int i, const ServerTrouble::Verdict& verdict, const QString& answer, Trouble trouble)
{
    const QString serverUrl = m_scheduler.transferUrl.value(i);
    if (verdict.entryPausedMs >= 0)
        AddLogLine(entryPauseLogEntry(serverUrl, trouble == Trouble::PauseAsked, answer,
                                      verdict.entryPausedMs, QTime::currentTime()));
    if (verdict.countsAsFailure) {
        if (trouble == Trouble::TimedOut)
            failTimedOutTransfer(i, answer);
        else
            failTransfer(i, answer);
        return;
    }
    if (QTimer* kill = Timer_Kill(i))
        kill->stop();
    const JobId job = m_scheduler.transferJob.value(i);
    const qint64 retryInMs = verdict.retryInMs;
    m_slotOutcomes.deliver(i, [this, i, job, serverUrl, answer, retryInMs] {
        const TileJob* open = m_ledger.openJob(job);
        if (!open)
            return;
        if (retryInMs >= 0)
            AddLogLine(retryLogEntry(i, open->TileY, answer, retryInMs));
        else
            m_ledger.noteAnswer(job, serverUrl, answer);
        m_ledger.release(job);
        queueSchedulingPass();
    });
    endTransfer(i);
    queueSchedulingPass();
}

// The transfer of slot i failed (an error, or a time-out; the server's figures have it already): the
// job waits for another server, or is given up when every server of its map type has failed.
void Form1::failTransfer(int i, const QString& answer)
{
    try {
        if (QTimer* kill = Timer_Kill(i))
            kill->stop();
    } catch (...) {
    }
    const quint32 server = m_scheduler.transferServer.value(i);
    const QString serverUrl = m_scheduler.transferUrl.value(i);
    const JobId job = m_scheduler.transferJob.value(i);
    m_slotOutcomes.deliver(
        i, [this, i, job, server, serverUrl, answer] { failJob(i, job, server, serverUrl, answer); });
    endTransfer(i);
    queueSchedulingPass();
}

// The job, fetched on slot i from server, did not give a tile: it waits for another server, or is
// given up once every server of its map type has failed it.
void Form1::failJob(int i, JobId job, quint32 server, const QString& serverUrl, const QString& answer)
{
    try {
        const TileJob* open = m_ledger.openJob(job);
        if (!open)
            throw RuntimeError(RuntimeError::SubscriptOutOfRange);
        AddLogLine(QString::number(i) + QStringLiteral(" - ") + QStringLiteral("Fehler ") + open->TileY +
                   QStringLiteral(".png"));
        if (i >= 1)
            recordFailure(job, server, serverUrl, answer);
    } catch (...) {
        AddLogLine(QString::number(i) + QStringLiteral(" - ERROR beim DownloadERROR "));
    }
    queueSchedulingPass();
}
