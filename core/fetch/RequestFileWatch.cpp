#include "core/fetch/RequestFileWatch.h"

#include "core/io/RegularFile.h"

#include <QCryptographicHash>
#include <QFile>

#include <csignal>
#include <utility>

#include <cerrno>
#include <fcntl.h>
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

QByteArray fileContentDigest(const QString& path, qint64 sizeLimit)
{
    QFile file(path);
    const int fd = openRegularForReading(path, Links::Refuse);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ||
        file.size() > sizeLimit)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result();
}

bool mayBeTheListRead(const RequestFileStamp& now, const ReadListIdentity& read)
{
    // Two missing files have equal stamps; isSet() keeps them from matching.
    return read.isSet() && now == read.stamp;
}

WriterState writerState(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return WriterState::Unknown;
    // A writer that opens the file while the lease is held would make the kernel signal this process;
    // the lease is let go at once, and that signal is one nothing here acts on.
    WriterState state = WriterState::Unknown;
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            state = WriterState::NoWriter;
        } else if (errno == EAGAIN) {
            state = WriterState::Writing;
        }
    }
    ::close(fd);
    return state;
}

RequestFileWatch::RequestFileWatch(const QString& dir, const QString& name, qint64 quietMs)
    : m_path(dir + QLatin1Char('/') + name), m_name(QFile::encodeName(name)), m_quietMs(quietMs)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    const uint32_t events = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
    if (::inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), events) < 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    takeFileFoundAtStart();
}

// The file's history before the watch is told by its times and its writers: a change of its inode
// after its last write (ctime past mtime) is a rename into place.
void RequestFileWatch::takeFileFoundAtStart()
{
    struct stat info = {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const WriterState writer = writerState(m_path);
    if (writer == WriterState::Unknown)
        return;
    m_seen = requestFileStamp(m_path);
    if (writer == WriterState::Writing) {
        m_writing = true; // its close ends the session it is in
        m_closed = false;
        return;
    }
    const auto ns = [](const struct timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool renamedSince = ns(info.st_ctim) > ns(info.st_mtim);
    const bool quietSince = ns(now) - ns(info.st_mtim) > m_quietMs * 1000000;
    m_settledAtStart = m_done = renamedSince || quietSince;
}

RequestFileWatch::~RequestFileWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Reads the queued events; true when one was for the file. A full queue has lost events, so none are
// trusted from then on: the descriptor is closed, and size and time decide as without inotify.
bool RequestFileWatch::readEvents(qint64 nowMs)
{
    bool seen = false;
    alignas(struct inotify_event) char buffer[4096];
    while (m_fd >= 0) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                ::close(m_fd);
                m_fd = -1;
                m_changedMs = nowMs;
                return false;
            }
            if (event->len == 0 || m_name != event->name)
                continue;
            m_changedMs = nowMs;
            takeEvent(event->mask);
            seen = true;
        }
    }
    return seen;
}

void RequestFileWatch::takeEvent(quint32 mask)
{
    if (mask & (IN_DELETE | IN_MOVED_FROM | IN_CREATE)) {
        // The name is gone or holds a new file: its history starts afresh.
        m_writing = m_closed = m_sessions = m_done = false;
    }
    if (mask & IN_MOVED_TO) {
        m_writing = m_sessions = false;
        m_closed = m_done = true;
    }
    if (mask & IN_MODIFY) {
        m_sessions = m_sessions || m_closed;
        m_writing = true;
        m_done = false;
    }
    if (mask & IN_CLOSE_WRITE) {
        m_writing = false;
        m_closed = true;
        m_done = !m_sessions;
    }
}

bool RequestFileWatch::settled(const RequestFileStamp& stamp, qint64 nowMs)
{
    if (std::exchange(m_firstPoll, false) && m_seen.exists)
        m_changedMs = nowMs; // the file found at start: its quiet time runs from now
    if (readEvents(nowMs)) {
        // The stamp was taken before these events were read: when the file has changed since, the
        // stamp does not describe the file they tell of, and the next poll's will.
        const RequestFileStamp now = requestFileStamp(m_path);
        m_seen = now;
        if (now != stamp)
            return false;
    } else if (stamp != m_seen) {
        // A change no event tells of.
        m_seen = stamp;
        m_changedMs = nowMs;
        m_done = false;
    }
    if (!stamp.exists || (m_fd >= 0 && m_writing))
        return false;
    return (m_fd >= 0 && m_done) || nowMs - m_changedMs >= m_quietMs;
}
