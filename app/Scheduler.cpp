#include "app/Desktop.h"
#include "app/Form1.h"
#include "core/errors/RuntimeError.h"
#include "core/text/LogText.h"
#include "core/transfer/CurlMulti.h"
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
            buildSlotTables(PreferredServers, StandardServers, Check1_BServer->checkState() == Qt::Checked);
        SlotTable = tables.SlotTable;
        m_scheduler.slotLayout = SlotsByMapType(SlotTable);
        for (int k = 1; k < SlotTable.size(); ++k)
            TimerX.load(k);
        MapTypeTable = tables.MapTypeTable;
        MapTypeTableExists = true;
        m_scheduler.mapTypeIndex.clear();
        for (int m = 1; m < MapTypeTable.size(); ++m)
            m_scheduler.mapTypeIndex.insert(MapTypeTable.at(m).MapType, m);
        SlotJob = QList<int>(SlotTable.size(), 0);
        QList<quint32> entries;
        for (int k = 1; k < SlotTable.size(); ++k)
            entries.append(SlotTable.at(k).id);
        m_scheduler.trouble.keepEntries(entries);
        // A waiting job that has failed on every server its map type has now is given up.
        const int givenUp = m_ledger.giveUpExhausted(SlotTable);
        for (int k = 0; k < givenUp; ++k)
            noteJobGivenUp();
        if (SlotTableBuilt) {
            Timer_LoadManager->start();
            SchedulingPass();
        }
        SlotTableBuilt = true;
    } catch (...) {
        AddLogLine(QStringLiteral("Fehler beim laden der Server-Liste"));
    }
}

// The slots 1..slotCount a pass may not use: a transfer runs on them, or their stored tiles lag behind
// (storingKeepsUp). Looked up among the running transfers and the waiting outcomes, not the table.
BusySlots Form1::busySlots(int slotCount) const
{
    BusySlots busy;
    for (const int i : Download1.indexes()) {
        if (i >= 1 && i <= slotCount)
            busy.add(i);
    }
    for (const int i : m_slotOutcomes.slotsWaitingAtLeast(maxWaitingOutcomesPerSlot)) {
        if (i >= 1 && i <= slotCount && !storingKeepsUp(i))
            busy.add(i);
    }
    return busy;
}

void Form1::SchedulingPass()
{
    m_scheduler.passQueued = false;
    if (m_end.ended)
        return;
    const qint64 nowMs = m_figures.nowMs();
    if (m_serverPanel.iniLookedAtMs < 0 || nowMs - m_serverPanel.iniLookedAtMs >= iniLookIntervalMs) {
        m_serverPanel.iniLookedAtMs = nowMs;
        if (takeUpOutsideIniChange()) {
            RebuildSlotTable(); // runs this pass on the new slot table
            return;
        }
    }
    try {
        if (MapTypeTable.size() <= 1) {
            Timer_LoadManager->stop();
            Desktop::MsgBox(QStringLiteral("Es sind keine Server aktiviert\r\nDu must zuerst Server "
                                           "definieren!\r\nProgramm Gestopt"),
                            QMessageBox::Ok, Desktop::Icon::Critical);
            return;
        }
        if (!m_ledger.hasList()) {
            Timer_LoadManager->stop();
            TryStartExitCountdown();
            return;
        }
        removeLeftoversOnce();
        // Asked once: the writer's figures sit behind a lock.
        if (!m_storage.writerHasRoom())
            return;
        const int slotCount = TimerX.ubound();
        BusySlots busy = busySlots(slotCount);
        if (busy.size() >= std::max(0, slotCount))
            return;
        // Slots of the table past the slot timers have none: never free.
        for (int i = std::max(0, slotCount) + 1; i < SlotTable.size(); ++i)
            busy.add(i);

        const PassPlan plan = planPassPastFreshTiles(busy);
        m_scheduler.firstOpenJob = plan.firstOpenJob;
        for (const PassAction& action : plan.actions) {
            if (action.kind == PassAction::Drop) {
                const QString mapType = m_ledger.jobs().at(action.job).MapType;
                AddLogLine(mapType + QStringLiteral(" - ") + QStringLiteral("kein Server definiert!"));
                if (m_ledger.drop(action.job, QStringLiteral("kein Server definiert")))
                    noteJobGivenUp();
                continue;
            }
            SlotJob[action.slot] = action.job;
            m_ledger.start(action.job);
            StartSlot(action.slot);
        }
        if (plan.pending)
            return;

        Timer_LoadManager->stop();
        // Only the request file this list was read from is deleted; a newer one waits for the poll.
        if (isFileOfListRead())
            QFile::remove(requestFilePath());
        endListIfDone();
        TryStartExitCountdown();
    } catch (...) {
        AddLogLine(QStringLiteral("Fehler beim Timer starten"));
    }
}

// Runs one pass right after the current handler, so a freed slot does not wait for the next tick.
void Form1::queueSchedulingPass()
{
    if (m_scheduler.passQueued || !Timer_LoadManager->isActive())
        return;
    m_scheduler.passQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_scheduler.passQueued && Timer_LoadManager->isActive())
                SchedulingPass();
            m_scheduler.passQueued = false;
        },
        Qt::QueuedConnection);
}

// The same pass at once, for a handler that runs outside libcurl's calls and wants a freed slot busy
// again before it goes on.
void Form1::runSchedulingPassNow()
{
    if (Timer_LoadManager->isActive())
        SchedulingPass();
}
