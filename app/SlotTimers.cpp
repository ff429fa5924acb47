#include "app/Form1.h"
#include "core/errors/RuntimeError.h"
#include "core/fetch/RequestFile.h"
#include "core/servers/ServerUrl.h"
#include "core/storage/TileFreshness.h"
#include "core/storage/TileStore.h"
#include "core/transfer/Download.h"

#include <QTimer>

void Form1::StartSlot(int i)
{
    bool tagged = false;
    try {
        if (QTimer* timer = TimerX(i))
            timer->stop();
        const int timeoutMs = m_timeoutSeconds * 1000;
        if (timeoutMs <= 0)
            throw RuntimeError(RuntimeError::TypeMismatch);
        QTimer* kill = Timer_Kill.load(i);
        kill->setInterval(timeoutMs);
        connect(kill, &QTimer::timeout, this, [this, i] { SlotTimeout(i); });
        kill->start();
        Download* download = Download1.load(i);
        connect(download, &Download::HTMLComplete, this,
                [this, i](const QByteArray& answer) { Download1_HTMLComplete(i, answer); });
        connect(download, &Download::HTMLError, this, [this, i] { Download1_HTMLError(i); });
        connect(download, &Download::HTMLNotModified, this, [this, i] { Download1_HTMLNotModified(i); });
        const int j = SlotJob.value(i);
        download->setTag(QString::number(j));
        download->setTimeoutMs(timeoutMs);
        // Each server entry's transfers run on a lane of their own.
        download->setLaneKey(i < SlotTable.size() ? SlotTable.at(i).id : 0);
        tagged = true;
        const JobId id = m_ledger.idOf(j);
        if (!m_ledger.openJob(id) || i >= SlotTable.size())
            throw RuntimeError(RuntimeError::SubscriptOutOfRange);
        // The entry, not the slot number, is what a failure of this transfer is recorded against;
        // the job's identity is what its outcome reaches.
        m_scheduler.transferServer.insert(i, SlotTable.at(i).id);
        m_scheduler.transferJob.insert(i, id);
        m_scheduler.transferUrl.insert(i, maskedServerUrl(SlotTable.at(i).Url));
        const TileJob& job = *m_ledger.openJob(id);
        // {s} takes its values in turn, one request after the other on the entry.
        const quint64 turn = m_scheduler.requestsOfServer[SlotTable.at(i).id]++;
        const QString url = tileUrl(SlotTable.at(i).Url, job, turn);
        // A tile in the tree is asked for only if the server's is newer.
        if (asksConditionally(url)) {
            const QString tileDir = TileDir(TargetDir, job);
            download->setCondition(m_storage.storedTileTimes().conditionOf(
                tileDir, tileDir + job.TileY + QStringLiteral(".png")));
        }
        noteTransferStarted(i);
        download->setHTML(url);
    } catch (...) {
        AddLogLine(QStringLiteral("Timer ") + QString::number(i) + QStringLiteral(" Fehler"));
        // Once the job is named in the slot, the time-out ends the slot and records the failure.
        // Before that no time-out could find the job, so the slot is freed and the job waits again.
        if (!tagged) {
            endTransfer(i);
            m_ledger.release(m_ledger.idOf(SlotJob.value(i, -1)));
        }
    }
}

// The one way a transfer of slot i ends, whichever ending it had: its time-out and its Download
// element go, and the slot is free.
void Form1::endTransfer(int i)
{
    if (QTimer* kill = Timer_Kill(i))
        kill->stop();
    if (QTimer* timer = TimerX(i))
        timer->stop();
    Download1.unload(i);
    Timer_Kill.unload(i);
    m_scheduler.transferServer.remove(i);
    m_scheduler.transferJob.remove(i);
    m_scheduler.transferUrl.remove(i);
}

// Records the failed transfer of the job against the entry it started on; the job is given up once
// it failed on every entry of its map type.
void Form1::recordFailure(JobId job, quint32 server, const QString& serverUrl, const QString& answer)
{
    const RunLedger::Failure failure = m_ledger.fail(job, server, serverUrl, answer, SlotTable);
    if (failure == RunLedger::Failure::Stale)
        throw RuntimeError(RuntimeError::SubscriptOutOfRange);
    if (failure == RunLedger::Failure::GivenUp)
        noteJobGivenUp();
}

int Form1::slotJobIndex(int i) const
{
    const Download* download = Download1(i);
    if (!download)
        throw RuntimeError(RuntimeError::SubscriptOutOfRange);
    bool ok = false;
    const int j = download->tag().toInt(&ok);
    if (!ok)
        throw RuntimeError(RuntimeError::TypeMismatch);
    return j;
}

// A transfer that found no descriptor for its socket never reached its server: the slot is freed and
// the job waits again, with no failure recorded. The scheduler starts nothing until sockets are free.
void Form1::waitForSocket(int i)
{
    m_ledger.release(m_scheduler.transferJob.value(i));
    endTransfer(i);
    queueSchedulingPass();
}

void Form1::SlotTimeout(int i)
{
    // When libcurl held the event loop (an FTP server's final reply), the answer may wait in the
    // socket beside this time-out: it arrived in time and counts.
    if (Download* download = Download1(i); download && download->answerArrived())
        return;
    noteTransferFailed(i, true, QStringLiteral("Zeitüberschreitung nach %1 s").arg(m_timeoutSeconds));
    if (QTimer* kill = Timer_Kill(i))
        kill->stop();
    const JobId job = m_scheduler.transferJob.value(i);
    // A slot without a job cannot record anything; it is freed all the same.
    if (!job.isValid()) {
        endTransfer(i);
        queueSchedulingPass();
        return;
    }
    const quint32 server = m_scheduler.transferServer.value(i);
    meetTrouble(i, m_scheduler.trouble.transientFailure(job.index, server, troubleClockMs()),
                QStringLiteral("Zeitüberschreitung"), Trouble::TimedOut);
}

// A time-out that counts as the entry's failure writes no log entry of its own.
void Form1::failTimedOutTransfer(int i, const QString& answer)
{
    const JobId job = m_scheduler.transferJob.value(i);
    const quint32 server = m_scheduler.transferServer.value(i);
    const QString serverUrl = m_scheduler.transferUrl.value(i);
    m_slotOutcomes.deliver(i, [this, job, server, serverUrl, answer] {
        try {
            recordFailure(job, server, serverUrl, answer);
        } catch (...) {
        }
        queueSchedulingPass();
    });
    endTransfer(i);
    queueSchedulingPass();
}
