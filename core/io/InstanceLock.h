#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// The lock that tells copies of the program in one folder apart. Only a lock held by a running copy
// counts: a lock file that names no running process (a dead one, or empty or unreadable content) is
// taken over, and so is anything at its name that is not a regular file (a link, a FIFO, a device).
// The lock file of the copy that works in programDir (which ends with "/").
inline QString instanceLockPath(const QString& programDir)
{
    return programDir + QStringLiteral(".orvanto.lock");
}

// True when a running process holds the lock file fileName. Only looks: the file is neither taken
// nor removed, so a copy starting meanwhile is never turned away.
bool isLockHeld(const QString& fileName);

class InstanceLock final {
public:
    enum class Result {
        Taken,      // this copy holds the folder now
        OtherCopy,  // a running copy holds it
        Impossible, // no lock file can be made in the folder (no right to write, disk full, …)
        NotAFile,   // a folder stands at the lock's name, or something else that cannot be removed
    };

    // Tries to take the lock file fileName; the lock is held until the object is destroyed.
    Result take(const QString& fileName);
    bool isHeld() const { return m_lock && m_lock->isLocked(); }
    // Gives the folder up before the object goes.
    void release() { m_lock.reset(); }

private:
    std::unique_ptr<QLockFile> m_lock;
};
