#include "core/io/InstanceLock.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>

namespace {
// A copy that has just made its lock file writes its content a moment later; content missing for
// longer than this means the file names no copy.
constexpr qint64 unnamedLockGraceMs = 1000;
} // namespace

InstanceLock::Result InstanceLock::take(const QString& fileName)
{
    m_lock = std::make_unique<QLockFile>(fileName);
    m_lock->setStaleLockTime(0); // a lock of a running copy never goes stale by age
    for (;;) {
        if (m_lock->tryLock(0))
            return Result::Taken;
        if (m_lock->error() != QLockFile::LockFailedError)
            return Result::Impossible;
        // QLockFile has already taken over a lock of a dead process; what is left names a running
        // copy, or nothing readable at all.
        qint64 pid = 0;
        QString host;
        QString application;
        if (m_lock->getLockInfo(&pid, &host, &application))
            return Result::OtherCopy;
        const QFileInfo info(fileName);
        if (!info.exists())
            continue; // released meanwhile
        const qint64 ageMs = info.lastModified().msecsTo(QDateTime::currentDateTime());
        if (ageMs >= 0 && ageMs < unnamedLockGraceMs) {
            QThread::msleep(50);
            continue;
        }
        if (!m_lock->removeStaleLockFile())
            return Result::Impossible;
    }
}

bool isLockHeld(const QString& fileName)
{
    qint64 pid = 0;
    QString host;
    QString application;
    QLockFile lock(fileName);
    if (!lock.getLockInfo(&pid, &host, &application))
        return false;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return true; // a process on another machine cannot be asked; its lock counts
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
