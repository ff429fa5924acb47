#include "app/Form1.h"
#include "core/text/RuntimeError.h"
#include "core/transfer/Download.h"

#include <QComboBox>
#include <QTimer>

void Form1::StartSlot(int i)
{
    bool tagged = false;
    try {
        if (QTimer* timer = TimerX(i))
            timer->stop();
        const int timeoutMs = Combo1->currentText().toInt() * 1000;
        if (timeoutMs <= 0)
            throw RuntimeError(RuntimeError::TypeMismatch);
        QTimer* kill = Timer_Kill.load(i);
        kill->setInterval(timeoutMs);
        connect(kill, &QTimer::timeout, this, [this, i] { SlotTimeout(i); });
        kill->start();
        Download* download = Download1.load(i);
        connect(download, &Download::HTMLComplete, this,
                [this, i](const QByteArray& data) { Download1_HTMLComplete(i, data); });
        connect(download, &Download::HTMLError, this, [this, i] { Download1_HTMLError(i); });
        const int j = SlotJob.value(i);
        download->setTag(QString::number(j));
        tagged = true;
        if (j < 0 || j >= JobQueue.size() || i >= SlotTable.size())
            throw RuntimeError(RuntimeError::SubscriptOutOfRange);
        const QString url = TileUrl(SlotTable.at(i).Url, JobQueue.at(j));
        // No local cache exists: every transfer goes to the server.
        noteTransferStarted(i);
        download->setHTML(url);
    } catch (...) {
        AddLogLine(QStringLiteral("Timer ") + QString::number(i) + QStringLiteral(" Fehler"));
        // Once the job is named in the slot, the time-out ends the slot and records the failure.
        // Before that no time-out could find the job, so the slot is freed and the job waits again.
        if (!tagged) {
            Download1.unload(i);
            Timer_Kill.unload(i);
            const int j = SlotJob.value(i, -1);
            if (j >= 0 && j < JobQueue.size())
                JobQueue[j].InProgress = false;
        }
    }
}

// Records slot i as failed for job j; the job is given up once every server of its map type failed.
void Form1::recordFailedSlot(int i, int j)
{
    if (j < 0 || j >= JobQueue.size())
        throw RuntimeError(RuntimeError::SubscriptOutOfRange);
    TileJob& job = JobQueue[j];
    const bool open = !job.MapType.isEmpty();
    job.FailedSlots.append(static_cast<qint16>(i));
    // A rebuild may have removed slot i while its transfer ran; then the map type's count decides.
    int serverCount = 0;
    if (i < SlotTable.size())
        serverCount = SlotTable.at(i).ServerCount;
    else if (const int m = m_mapTypeIndex.value(job.MapType, 0); m > 0)
        serverCount = MapTypeTable.at(m).ServerCount;
    if (job.FailedSlots.size() >= serverCount)
        job.MapType.clear();
    job.InProgress = false;
    if (open && job.MapType.isEmpty())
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

void Form1::SlotTimeout(int i)
{
    noteTransferFailed(i, true);
    if (QTimer* kill = Timer_Kill(i))
        kill->stop();
    if (QTimer* timer = TimerX(i))
        timer->stop();
    int j = -1;
    try {
        j = slotJobIndex(i);
        recordFailedSlot(i, j);
    } catch (...) {
        // A slot without a job index cannot record anything; it is freed all the same.
    }
    Download1.unload(i);
    Timer_Kill.unload(i);
    queueSchedulingPass();
}
