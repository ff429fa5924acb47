#pragma once

#include <QtGlobal>
#include <poll.h>
#include <vector>

// Whether the event loop looks at its one transfer's socket for a moment before it sleeps. A server
// on the same machine or network answers within a tenth of a millisecond; put to sleep for that
// long, the thread's core may doze off, and waking it takes longer than the answer did. So while the
// loop's recent sleeps were that short it spins first; once they grow long, as at any real latency,
// it sleeps at once and spends nothing. With several transfers running the loop seldom sleeps, and
// when it wakes it finds several answers at once: a spin would end at the first of them.
class SocketSpin final {
public:
    static constexpr qint64 spinNs = 100000;

    bool worthSpinning(int transfersRunning) const
    {
        return transfersRunning == 1 && m_typicalSleepNs <= 2 * spinNs;
    }
    // One sleep of the loop while transfers ran, spin included.
    void slept(qint64 ns) { m_typicalSleepNs = (m_typicalSleepNs * 7 + ns) / 8; }

private:
    qint64 m_typicalSleepNs = 0;
};

// Polls fds without waiting until one of them is ready or spinNs have passed; true when one is.
bool spinUntilReady(std::vector<pollfd>& fds, qint64 spinNs);

// CLOCK_MONOTONIC in nanoseconds.
qint64 monotonicNs();
