#pragma once

#include <QHash>
#include <deque>
#include <functional>
#include <vector>

// The outcomes of one slot's transfers take effect in the order the transfers ended, also when a
// tile is still being stored while the slot's next transfer ends: that outcome waits behind it.
class SlotOutcomes final {
public:
    using Effect = std::function<void()>;

    // Takes effect at once when nothing of the slot waits; otherwise after what waits.
    void deliver(int slot, Effect effect);
    // An outcome of the slot that is known later, under ticket.
    void expect(int slot, quint64 ticket);
    // The outcome of ticket is known: it takes effect in its turn. False for an unknown ticket.
    bool settle(quint64 ticket, Effect effect);

    // Outcomes of the slot not yet in effect, and of all slots.
    int waiting(int slot) const;
    int waitingInAll() const { return m_waitingInAll; }
    // The slots with at least count outcomes waiting (count > 0); none to look for while fewer wait
    // in all.
    std::vector<int> slotsWaitingAtLeast(int count) const;

private:
    struct Entry {
        quint64 ticket = 0; // 0: known
        Effect effect;
    };
    struct Slot {
        std::deque<Entry> entries;
        bool applying = false; // an effect of the slot runs (it may open a box)
    };
    void applyReady(int slot);

    QHash<int, Slot> m_slots;
    QHash<quint64, int> m_slotOfTicket;
    int m_waitingInAll = 0;
};
