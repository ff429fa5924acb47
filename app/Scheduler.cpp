#include "app/Form1.h"
#include "core/text/LogText.h"
#include "core/text/RuntimeError.h"
#include "app/Ui.h"
#include "core/transfer/Download.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

void Form1::RebuildSlotTable()
{
    Timer_Manager->stop();
    try {
        for (int k = 1; k <= TimerX.ubound(); ++k)
            TimerX.unload(k);
        const SlotTables tables =
            BuildSlotTables(PreferredServers, StandardServers, Check1_BServer->checkState() == Qt::Checked);
        SlotTable = tables.SlotTable;
        for (int k = 1; k < SlotTable.size(); ++k)
            TimerX.load(k);
        MapTypeTable = tables.MapTypeTable;
        MapTypeTableExists = true;
        m_mapTypeIndex.clear();
        for (int m = 1; m < MapTypeTable.size(); ++m)
            m_mapTypeIndex.insert(MapTypeTable.at(m).MapType, m);
        SlotJob = QList<qint16>(SlotTable.size(), 0);
        if (SlotTableBuilt) {
            Timer_LoadManager->start();
            SchedulingPass();
        }
        SlotTableBuilt = true;
    } catch (...) {
        AddLogLine(QStringLiteral("Fehler beim laden der Server-Liste"));
    }
}

bool Form1::isSlotFree(int i) const
{
    return !Download1.exists(i);
}

void Form1::SchedulingPass()
{
    m_passQueued = false;
    if (m_ended)
        return;
    try {
        if (MapTypeTable.size() <= 1) {
            Timer_LoadManager->stop();
            Ui::MsgBox(QStringLiteral("Es sind keine Server aktiviert\r\nDu must zuerst Server "
                                      "definieren!\r\nProgramm Gestopt"),
                       QMessageBox::Ok, Ui::Icon::Critical);
            return;
        }
        if (!JobQueueExists) {
            Timer_LoadManager->stop();
            TryStartExitCountdown();
            return;
        }
        const int slotCount = TimerX.ubound();
        int freeSlots = 0;
        for (int i = 1; i <= slotCount; ++i)
            freeSlots += isSlotFree(i) ? 1 : 0;
        if (freeSlots == 0)
            return;

        // Jobs are only ever finished within a list, so the jobs before the first open one stay done.
        while (m_firstOpenJob < JobQueue.size() && JobQueue.at(m_firstOpenJob).MapType.isEmpty())
            ++m_firstOpenJob;
        bool pending = false;
        for (int j = m_firstOpenJob; j < JobQueue.size(); ++j) {
            if (JobQueue.at(j).MapType.isEmpty())
                continue;
            pending = true;
            if (freeSlots == 0)
                break; // no later job can start or be dropped in this pass
            const QString mapType = JobQueue.at(j).MapType;
            const bool served = m_mapTypeIndex.contains(mapType);
            for (int i = 1; i <= slotCount; ++i) {
                if (!isSlotFree(i))
                    continue;
                if (SlotTable.at(i).MapType == mapType) {
                    TileJob& job = JobQueue[j];
                    if (job.InProgress || job.FailedSlots.contains(static_cast<qint16>(i)))
                        continue;
                    SlotJob[i] = static_cast<qint16>(j);
                    job.InProgress = true;
                    StartSlot(i);
                    if (!isSlotFree(i))
                        --freeSlots;
                    break;
                }
                if (!served) {
                    AddLogLine(mapType + QStringLiteral(" - ") + QStringLiteral("kein Server definiert!"));
                    noteJobGivenUp();
                    JobQueue[j].MapType.clear();
                    break;
                }
            }
        }
        if (pending)
            return;

        Timer_LoadManager->stop();
        // Only the request file this list was read from is deleted; a newer one waits for the poll.
        const QFileInfo request(requestFilePath());
        if (request.isFile() && request.lastModified() == LastListTime)
            QFile::remove(request.filePath());
        TryStartExitCountdown();
    } catch (...) {
        AddLogLine(QStringLiteral("Fehler beim Timer starten"));
    }
}

// Runs one pass right after the current handler, so a freed slot does not wait for the next tick.
void Form1::queueSchedulingPass()
{
    if (m_passQueued || !Timer_LoadManager->isActive())
        return;
    m_passQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_passQueued && Timer_LoadManager->isActive())
                SchedulingPass();
            m_passQueued = false;
        },
        Qt::QueuedConnection);
}
