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
// True when a file with this stamp can still be the list read (its content decides then).
bool mayBeTheListRead(const RequestFileStamp& now, const ReadListIdentity& read);

// Whether the request file's writer is done with it. A list is read only once the file was closed
// after its last write or renamed into place, and has stayed unchanged for quietMs since. Where no
// such event can be seen (a file already there at start, no inotify), size and time unchanged over
// quietMs stand in.
class RequestFileWatch final {
public:
    RequestFileWatch(const QString& dir, const QString& name, qint64 quietMs);
    ~RequestFileWatch();
    RequestFileWatch(const RequestFileWatch&) = delete;
    RequestFileWatch& operator=(const RequestFileWatch&) = delete;

    // Takes in the file's events and stamp at this poll; true when its writer is done with it.
    bool settled(const RequestFileStamp& stamp, qint64 nowMs);
    void setQuietMs(qint64 quietMs) { m_quietMs = quietMs; }
    // True when the file is known not to have changed since sinceMs (its events can be seen).
    bool unchangedSince(qint64 sinceMs) const { return m_fd >= 0 && sinceMs >= 0 && m_changedMs <= sinceMs; }

private:
    void readEvents(qint64 nowMs);

    QByteArray m_name;
    int m_fd = -1;
    qint64 m_quietMs;
    bool m_writing = false;  // written to and not closed since
    RequestFileStamp m_seen; // stamp at the last poll
    qint64 m_changedMs = 0;  // last change seen, by event or stamp
};
