/*
 * Works out how many sockets a process may open. openFileLimit and openDescriptorCount yield the
 * two inputs of socketBudget; raiseOpenFileLimit has to run before the limit is read for the
 * budget to gain from it.
 */
#include "core/io/DescriptorBudget.h"

#include <algorithm>
#include <dirent.h>
#include <limits>
#include <sys/resource.h>

void raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

qint64 openFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return qint64(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<qint64>::max()));
}

int openDescriptorCount()
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
    return std::max(0, count - 1); // the listing's own descriptor
}

int socketBudget(qint64 softLimit, int descriptorsInUse)
{
    constexpr qint64 most = std::numeric_limits<int>::max();
    if (softLimit < 0)
        return int(most);
    const qint64 unused = std::max<qint64>(0, softLimit - descriptorsInUse);
    // With 1024 allowed and 24 in use, 1000 are unused and 872 remain; with 100 and 80, half of
    // the 20 is kept and 10 remain.
    const qint64 reserve = std::min<qint64>(reservedDescriptors, unused / 2);
    return int(std::clamp<qint64>(unused - reserve, 1, most));
}
