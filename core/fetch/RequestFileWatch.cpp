/*
 * Tells when the writer of the request file has finished, from directory events and from a stamp
 * of the file. Each settled() call first drains the queued events, then compares the stamp with
 * the last one; either kind of change restarts the quiet period counted from m_changedMs. Without
 * a descriptor the stamp alone decides.
 */
#include "core/fetch/RequestFileWatch.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

RequestFileStamp requestFileStamp(const QString& path)
{
    struct stat info = {};
    RequestFileStamp stamp;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return stamp;
    stamp.exists = true;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified =
        QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
    return stamp;
}

QByteArray contentDigest(const QByteArray& content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

bool mayBeTheListRead(const RequestFileStamp& now, const ReadListIdentity& read)
{
    // Two missing files have equal stamps; isSet() keeps them from matching.
    return read.isSet() && now == read.stamp;
}

RequestFileWatch::RequestFileWatch(const QString& dir, const QString& name, qint64 quietMs)
    : m_name(QFile::encodeName(name)), m_quietMs(quietMs)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    const uint32_t events = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
    // The directory is watched, not the file, so a file created or renamed into place later is
    // seen as well.
    if (::inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), events) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RequestFileWatch::~RequestFileWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RequestFileWatch::readEvents(qint64 nowMs)
{
    if (m_fd < 0)
        return;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        // The descriptor is non-blocking: once the queue is empty, read() returns -1 and the loop
        // ends.
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            return;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(struct inotify_event) + event->len);
            if (event->len == 0 || m_name != event->name)
                continue;
            m_changedMs = nowMs;
            if (event->mask & IN_MODIFY)
                m_writing = true;
            if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM))
                m_writing = false;
        }
    }
}

bool RequestFileWatch::settled(const RequestFileStamp& stamp, qint64 nowMs)
{
    readEvents(nowMs);
    // A file already there at the first poll differs from the empty m_seen, so it waits too: seen
    // at 1000 with m_quietMs 500, it settles from 1500.
    if (stamp != m_seen) {
        m_seen = stamp;
        m_changedMs = nowMs;
    }
    return stamp.exists && !m_writing && nowMs - m_changedMs >= m_quietMs;
}
