#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What identifies one request file on disk: a list is recognised by these and by its content.
struct RequestFileStamp {
    bool exists = false;
    quint64 inode = 0;
    qint64 size = -1;
    QDateTime modified;

    bool operator==(const RequestFileStamp& other) const = default;
};
RequestFileStamp requestFileStamp(const QString& path);

// The list read last: its file's stamp and a digest of its content.
struct ReadListIdentity {
    RequestFileStamp stamp;
    QByteArray digest;

    bool isSet() const { return stamp.exists; }
};
QByteArray contentDigest(const QByteArray& content);
// The digest of a file's content, read piece by piece; empty when it cannot be read or is larger than
// sizeLimit.
QByteArray fileContentDigest(const QString& path, qint64 sizeLimit);
// True when a file with this stamp can still be the list read (its content decides then).
bool mayBeTheListRead(const RequestFileStamp& now, const ReadListIdentity& read);

enum class WriterState { NoWriter, Writing, Unknown };
// Whether any process has the file open for writing, told by the kernel: a read lease is refused
// while it is. Unknown where leases cannot be taken (another owner, a file system without them).
WriterState writerState(const QString& path);

// Whether the request file's writer is done with it, told by its inotify events. A file renamed into
// place, or closed by a writer that wrote it in one session, is done at once. One written in several
// sessions (written again after a close, as by a writer that appends line by line) is done once it
// has stayed unchanged for quietMs after its last close; one written to and not closed is not done.
// A file already there when the watch begins is done at once when no process has it open for writing
// and it was renamed after its last write or was last written more than quietMs ago; one held open
// for writing is done once closed. Where no such event can be seen (no inotify, events lost to a full
// event queue, a file whose writers cannot be told), size and time unchanged over quietMs stand in.
class RequestFileWatch final {
public:
    RequestFileWatch(const QString& dir, const QString& name, qint64 quietMs);
    ~RequestFileWatch();
    RequestFileWatch(const RequestFileWatch&) = delete;
    RequestFileWatch& operator=(const RequestFileWatch&) = delete;

    // Takes in the file's events and stamp at this poll; true when its writer is done with it.
    bool settled(const RequestFileStamp& stamp, qint64 nowMs);
    void setQuietMs(qint64 quietMs) { m_quietMs = quietMs; }
    // True when the file was there when the watch began and was done then.
    bool settledAtStart() const { return m_settledAtStart; }
    // True when the file is known not to have changed since sinceMs (its events can be seen).
    bool unchangedSince(qint64 sinceMs) const { return m_fd >= 0 && sinceMs >= 0 && m_changedMs <= sinceMs; }

private:
    bool readEvents(qint64 nowMs);
    void takeEvent(quint32 mask);
    void takeFileFoundAtStart();

    QString m_path;
    QByteArray m_name;
    int m_fd = -1;
    qint64 m_quietMs;
    bool m_writing = false;  // written to and not closed since
    bool m_closed = true;    // closed, renamed in or there before the watch: a write begins a session
    bool m_sessions = false; // written again after a close
    bool m_done = false;     // renamed into place, or closed after a single session
    RequestFileStamp m_seen; // stamp at the last poll
    qint64 m_changedMs = 0;  // last change seen, by event or stamp
    bool m_settledAtStart = false;
    bool m_firstPoll = true;
};
