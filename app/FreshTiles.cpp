#include "app/Form1.h"
#include "core/io/Console.h"
#include "core/transfer/CurlMulti.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>

// A tile whose server said it stays fresh for a while is not asked for again until then.

namespace {
// A pass that finds fresh tiles plans again for at most this long; then the event loop has its turn.
constexpr qint64 maxReplanningMs = 20;
} // namespace

// The pass's plan, with the jobs whose tiles are fresh taken out: each counts as stored at once, and
// the slot it was planned for is planned again for the next job. The jobs left to start are marked
// as started already, so no later plan of this pass takes them once more.
PassPlan Form1::planPassPastFreshTiles(BusySlots busy)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const ErrorLineBatch oneWrite; // a caller without a display reads the log on standard error
    QElapsedTimer spent;
    spent.start();
    PassPlan plan;
    for (;;) {
        PassPlan next =
            planSchedulingPass(m_ledger.jobs(), m_scheduler.firstOpenJob, SlotTable, m_scheduler.slotLayout,
                               m_scheduler.mapTypeIndex, busy,
                               std::max(0, CurlMulti::instance().transferRoom() - int(plan.actions.size())),
                               &m_scheduler.jobIndex, Courtesy{&m_scheduler.trouble, troubleClockMs()});
        m_scheduler.firstOpenJob = next.firstOpenJob;
        plan.pending = next.pending;
        plan.firstOpenJob = next.firstOpenJob;
        bool slotKept = false;
        bool dropped = false;
        for (const PassAction& action : std::as_const(next.actions)) {
            if (action.kind == PassAction::Start && keepFreshTile(action.job, now)) {
                slotKept = true;
                continue;
            }
            if (action.kind == PassAction::Start) {
                m_ledger.start(action.job);
                busy.add(action.slot);
            }
            dropped |= action.kind == PassAction::Drop;
            plan.actions.append(action);
        }
        // A drop takes effect when the plan is applied: until then a new plan would drop the job again.
        if (!slotKept || dropped)
            return plan;
        // Within the poll that read the list, the list cannot end: the rest goes on from the event loop.
        if (m_intake.poll.depth > 0 || spent.elapsed() >= maxReplanningMs) {
            queueSchedulingPass();
            return plan;
        }
    }
}
