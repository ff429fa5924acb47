#include "core/fetch/SlotOutcomes.h"

void SlotOutcomes::deliver(int slot, Effect effect)
{
    Slot& entry = m_slots[slot];
    entry.entries.push_back({0, std::move(effect)});
    ++m_waitingInAll;
    applyReady(slot);
}

void SlotOutcomes::expect(int slot, quint64 ticket)
{
    m_slots[slot].entries.push_back({ticket, {}});
    m_slotOfTicket.insert(ticket, slot);
    ++m_waitingInAll;
}

bool SlotOutcomes::settle(quint64 ticket, Effect effect)
{
    const auto found = m_slotOfTicket.constFind(ticket);
    if (found == m_slotOfTicket.cend())
        return false;
    const int slot = *found;
    m_slotOfTicket.erase(found);
    for (Entry& entry : m_slots[slot].entries) {
        if (entry.ticket == ticket) {
            entry.ticket = 0;
            entry.effect = std::move(effect);
            break;
        }
    }
    applyReady(slot);
    return true;
}

int SlotOutcomes::waiting(int slot) const
{
    const auto found = m_slots.constFind(slot);
    return found == m_slots.cend() ? 0 : int(found->entries.size());
}

std::vector<int> SlotOutcomes::slotsWaitingAtLeast(int count) const
{
    std::vector<int> lagging;
    if (m_waitingInAll < count)
        return lagging;
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it) {
        if (int(it->entries.size()) >= count)
            lagging.push_back(it.key());
    }
    return lagging;
}

void SlotOutcomes::applyReady(int slot)
{
    if (m_slots[slot].applying)
        return; // the effect running now goes on with the rest when it is done
    m_slots[slot].applying = true;
    for (;;) {
        Slot& state = m_slots[slot]; // looked up again: an effect may have added slots
        if (state.entries.empty() || state.entries.front().ticket != 0) {
            state.applying = false;
            return;
        }
        const Effect effect = std::move(state.entries.front().effect);
        state.entries.pop_front();
        --m_waitingInAll;
        try {
            if (effect)
                effect(); // may deliver or settle more of this slot: they queue behind
        } catch (...) {
            // An effect handles its own failures; one that escapes must not stop the slot.
        }
    }
}
