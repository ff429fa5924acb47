/*
 * Busy-polls descriptors against the monotonic clock, so a short wait need not sleep.
 */
#include "core/transfer/SocketSpin.h"

#include <ctime>

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool spinUntilReady(std::vector<pollfd>& fds, qint64 spinNs)
{
    if (fds.empty())
        return false;
    const qint64 start = monotonicNs();
    // Polls at least once, even when spinNs is 0.
    do {
        if (::poll(fds.data(), nfds_t(fds.size()), 0) > 0)
            return true;
    } while (monotonicNs() - start < spinNs);
    return false;
}
