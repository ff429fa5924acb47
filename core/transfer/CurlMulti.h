#pragma once

#include "core/storage/TileFreshness.h"
#include "core/transfer/CurlLane.h"
#include "core/transfer/SocketSpin.h"
#include "core/transfer/TransferResult.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QSocketNotifier;

// The User-Agent naming the program and, when not empty, a contact: "Orvanto/<version> (+<contact>)".
// Control characters, parentheses and backslashes are left out of the contact.
QByteArray userAgentFor(const QString& contact);

// The transfer engine. The transfers run on lanes, each a libcurl multi handle on a thread of its own
// (CurlLane); the thread that made the engine never waits for a server. A lane serves one key: the
// caller's (a server entry), or else the URL's scheme, host and port. So a transfer never shares a
// multi handle with another server's, and an FTP server that withholds its final reply holds only
// its own lane. Each lane takes a few descriptors of its own: beyond the number of lanes the
// open-file limit leaves room for, keys share the lanes there are. Outcomes reach their owners on the
// engine's thread through its event loop: never inside start() or takeUpArrived(), and exactly one per
// transfer not cancelled. Connections stay in each lane's pool, so transfers to one server reuse them.
class CurlMulti final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CurlMulti)

public:
    using TransferId = quint64;
    using Completion = std::function<void(TransferId id, TransferResult& result)>;

    // A body larger than this fails the transfer.
    static constexpr qsizetype maxBodySize = CurlLane::maxBodySize;

    // Created on first use; torn down when the application object goes away (or by shutdown()).
    static CurlMulti& instance();
    // Removes every transfer, ends the lanes and frees their multi handles; nothing is delivered
    // afterwards.
    static void shutdown();
    // The User-Agent of every transfer started from now on; an empty one, or one holding control
    // characters, stands for the default, userAgentFor({}).
    static void setUserAgent(const QByteArray& userAgent);
    // Abandons a transfer at once: its outcome is never delivered, and its lane removes its handle.
    // Does nothing for an unknown or finished id, or after shutdown. Ids are never reused.
    static void cancel(TransferId id);

    // Starts fetching url on the lane of laneKey (0: the lane of the URL's server). done runs later
    // on this thread through the event loop, unless owner is destroyed or the transfer is cancelled
    // first. With a timeoutMs above 0 the owner ends the transfer after that time; no wait for a
    // single reply of an FTP server lasts longer either, and libcurl ends the transfer by itself one
    // time-out later. An HTTP request carries the condition: If-None-Match with its ETag, else
    // If-Modified-Since with its time. Never returns 0.
    TransferId start(const QString& url, QObject* owner, Completion done, int timeoutMs = 0,
                     const TileCondition& condition = {}, quint64 laneKey = 0);

    // True when transfer id has ended on its lane, its outcome on the way to its owner: a time-out
    // that finds it so lets the outcome count.
    bool takeUpArrived(TransferId id);

    // Transfers started and neither delivered nor cancelled.
    int runningCount() const { return int(m_running.size()); }
    // How many more transfers may start now without eating into the descriptors the rest of the
    // process needs: each holds a socket, or soon will.
    int transferRoom() const
    {
        return std::max(0, m_budget.socketBudget - std::max(m_budget.openSockets.load(), runningCount()));
    }
    // Largest capacity any body buffer has reached; never above maxBodySize.
    qsizetype peakBodyCapacity() const { return m_budget.peakBodyCapacity; }
    // The bodies of all running transfers together stay below this: a transfer whose body would pass
    // it fails as an oversized body does. Tests set a smaller limit.
    static constexpr qsizetype defaultHeldBodiesLimit = qsizetype(512) * 1024 * 1024;
    void setHeldBodiesLimit(qsizetype limit) { m_budget.heldBodiesLimit = limit; }
    qsizetype heldBodyBytes() const { return m_budget.heldBodyBytes; }

private:
    class LaneThread;
    struct Lane {
        LaneThread* thread = nullptr;
        CurlLane* lane = nullptr;
    };
    struct Running {
        QPointer<QObject> owner;
        Completion done;
        CurlLane* lane = nullptr;
    };

    CurlMulti();
    ~CurlMulti() override;

    CurlLane* laneFor(const QString& url, quint64 laneKey);
    void noteFinished(std::vector<CurlLane::Finished>& finished); // on a lane's thread
    void deliverFinished();
    void spinBeforeSleep();
    void noteAwake();

    TransferBudget m_budget;
    QList<Lane> m_lanes;
    QHash<QString, CurlLane*> m_laneOfKey;
    int m_maxLanes = 1;
    QHash<TransferId, Running> m_running;
    // Outcomes travel from the lanes under a lock of their own; an eventfd wakes this thread.
    std::mutex m_finishedLock;
    std::vector<CurlLane::Finished> m_finished;
    QSet<TransferId> m_arrived; // ended on their lanes, not yet delivered
    int m_wakeFd = -1;
    QSocketNotifier* m_wake = nullptr;
    SocketSpin m_spin;
    qint64 m_sleepStartNs = 0;
    std::vector<pollfd> m_spinFds;
};
