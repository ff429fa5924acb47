#include "core/io/InstanceLock.h"

#include "core/io/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A copy that has just made its lock file writes its content a moment later; content missing for
// longer than this means the file names no copy.
constexpr qint64 unnamedLockGraceMs = 1000;
// Rounds of the loop below, each after a pause: a lock that keeps changing under the program for
// longer than this cannot be taken.
constexpr int maxRounds = 100;
constexpr unsigned long pauseMs = 50;

enum class Name { Free, Kept, Cleared, Refused };

// A copy's lock is always a regular file. Anything else at the name (a link, a FIFO, a socket, a
// device) names no copy and is removed, so the lock can be made; reading it could block or lead
// elsewhere. A folder there cannot be a lock and is refused.
Name clearNonLock(const QString& fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    struct stat own = {};
    if (::lstat(name.constData(), &own) != 0)
        return Name::Free;
    if (S_ISREG(own.st_mode))
        return Name::Kept;
    if (S_ISDIR(own.st_mode))
        return Name::Refused;
    return ::unlink(name.constData()) == 0 || errno == ENOENT ? Name::Cleared : Name::Refused;
}
} // namespace

InstanceLock::Result InstanceLock::take(const QString& fileName)
{
    m_lock = std::make_unique<QLockFile>(fileName);
    m_lock->setStaleLockTime(0); // a lock of a running copy never goes stale by age
    for (int round = 0; round < maxRounds; ++round) {
        if (round > 0)
            QThread::msleep(pauseMs);
        if (clearNonLock(fileName) == Name::Refused) {
            m_lock.reset();
            return Result::NotAFile;
        }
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
        if (ageMs >= 0 && ageMs < unnamedLockGraceMs)
            continue;
        if (!m_lock->removeStaleLockFile())
            return Result::Impossible;
    }
    return Result::Impossible;
}

bool isLockHeld(const QString& fileName)
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (standingAt(fileName, Links::Refuse) != Standing::Regular)
        return false; // a copy's lock is a regular file; reading anything else could block
    QLockFile lock(fileName);
    if (!lock.getLockInfo(&pid, &host, &application))
        return false;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return true; // a process on another machine cannot be asked; its lock counts
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
