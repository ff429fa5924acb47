#pragma once

#include "core/transfer/SocketSpin.h"
#include "core/transfer/TileFreshness.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <algorithm>
#include <curl/curl.h>
#include <functional>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;

// Outcome of one transfer, delivered to its owner through the event loop.
struct TransferResult {
    bool ok = false;          // the body is the resource asked for
    CURLcode code = CURLE_OK; // libcurl's result
    long responseCode = 0;    // last HTTP status or FTP reply code
    QByteArray body;
    QString error;         // why it failed, for diagnostics
    bool timedOut = false; // libcurl gave up after the transfer's time-out
    bool noSocket = false; // no descriptor was free for a socket: the server was never asked
    // The server answered 304 to the transfer's condition.
    bool notModified = false;
    // An HTTP answer's Last-Modified, in seconds since the epoch.
    std::optional<qint64> lastModified;
    // A failed HTTP answer's Retry-After, in seconds from now.
    std::optional<qint64> retryAfterSeconds;
    bool http = false; // the transfer spoke HTTP(S): responseCode is an HTTP status
    // What a tile or a 304 of HTTP says about keeping it (Cache-Control, Expires, ETag).
    TileValidity validity;
};

// The User-Agent naming the program and, when not empty, a contact: "Orvanto/<version> (+<contact>)".
// Control characters, parentheses and backslashes are left out of the contact.
QByteArray userAgentFor(const QString& contact);

// The process's one libcurl multi handle, driven by the event loop of the GUI thread: libcurl's
// sockets are watched by socket notifiers and its timer by one single-shot QTimer. libcurl is never
// called from inside one of its own callbacks. Finished transfers are taken off the multi handle
// first and then handed to their owners: at once when the event loop brought the news (a socket or
// the timer), by a queued call when start() or takeUpArrived() did, so an outcome never arrives
// inside those.
// Connections stay in the multi handle's pool, so transfers to one server reuse them.
//
// libcurl 7.88 waits for an FTP server's final reply to a transfer ("226") and for its answer to
// QUIT in a blocking loop. The first wait is bounded by the transfer's time-out; at the end the
// pool's connections are shut for reading first, so QUIT is sent but no answer awaited. It can also
// leave an FTP transfer waiting on nothing (resumeStalledFtp() runs it again). A socket is
// refused, as if no descriptor were free, once the sockets reach the budget the open-file limit
// leaves (DescriptorBudget.h).
class CurlMulti final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CurlMulti)

public:
    using TransferId = quint64;
    using Completion = std::function<void(TransferId id, TransferResult& result)>;

    // A body larger than this fails the transfer.
    static constexpr qsizetype maxBodySize = qsizetype(64) * 1024 * 1024;

    // Created on first use; torn down when the application object goes away (or by shutdown()).
    static CurlMulti& instance();
    // Removes every transfer and frees the multi handle; nothing is delivered afterwards.
    static void shutdown();
    // The User-Agent of every transfer started from now on; an empty one, or one holding control
    // characters, stands for the default, userAgentFor({}).
    static void setUserAgent(const QByteArray& userAgent);
    // Abandons a transfer at once: its handle is removed and its outcome never delivered.
    // Does nothing for an unknown or finished id, or after shutdown. Ids are never reused.
    static void cancel(TransferId id);

    // Starts fetching url. done runs later in owner's thread through the event loop, unless owner
    // is destroyed or the transfer is cancelled first. With a timeoutMs above 0 the owner ends the
    // transfer after that time; no wait for a single reply of an FTP server lasts longer either,
    // and libcurl ends the transfer by itself one time-out later. An HTTP request carries the
    // condition: If-None-Match with its ETag, else If-Modified-Since with its time. Never returns 0.
    TransferId start(const QString& url, QObject* owner, Completion done, int timeoutMs = 0,
                     const TileCondition& condition = {});

    // Hands libcurl what its sockets hold at this moment, as their notifiers would once the event
    // loop gets to them. True when transfer id has ended, its outcome on the way to its owner.
    bool takeUpArrived(TransferId id);

    int runningCount() const { return int(m_transfers.size()); }
    // How many more transfers may start now without eating into the descriptors the rest of the
    // process needs: each holds a socket, or soon will.
    int transferRoom() const
    {
        return std::max(0, m_socketBudget - std::max(int(m_openSockets.size()), runningCount()));
    }
    // Largest capacity any body buffer has reached; never above maxBodySize.
    qsizetype peakBodyCapacity() const { return m_peakBodyCapacity; }
    // The bodies of all running transfers together stay below this: a transfer whose body would pass
    // it fails as an oversized body does. Tests set a smaller limit.
    static constexpr qsizetype defaultHeldBodiesLimit = qsizetype(512) * 1024 * 1024;
    void setHeldBodiesLimit(qsizetype limit) { m_heldBodiesLimit = limit; }
    qsizetype heldBodyBytes() const { return m_heldBodyBytes; }

private:
    struct Transfer;
    struct SocketWatch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        CURL* easy = nullptr; // the transfer libcurl last named for this socket
    };

    CurlMulti();
    ~CurlMulti() override;

    static int socketCallback(CURL* easy, curl_socket_t fd, int what, void* userp, void* socketp);
    static int timerCallback(CURLM* multi, long timeoutMs, void* userp);
    static size_t writeCallback(char* data, size_t size, size_t count, void* userp);
    static curl_socket_t openSocketCallback(void* clientp, curlsocktype purpose, curl_sockaddr* address);
    static int closeSocketCallback(void* clientp, curl_socket_t fd);

    qsizetype m_heldBodiesLimit = defaultHeldBodiesLimit;
    qsizetype m_heldBodyBytes = 0; // capacity of the bodies of running transfers

    void watchSocket(curl_socket_t fd, int what);
    void unwatchSocket(curl_socket_t fd);
    void forgetSocket(curl_socket_t fd);
    void onSocketActivity(curl_socket_t fd, int eventMask);
    void onTimeout();
    void resumeStalledFtp();
    void spinBeforeSleep();
    void noteAwake();
    enum class Delivery { Now, Queued };
    void collectFinished(Delivery delivery);
    void removeTransfer(Transfer* transfer);
    CURL* takeSpareHandle();
    void keepSpareHandle(CURL* easy);

    CURLM* m_multi = nullptr;
    QTimer* m_timer = nullptr;
    bool m_timerDue = false; // libcurl's timer has run out already
    bool m_inStart = false;  // start() runs libcurl's timer itself
    QHash<curl_socket_t, SocketWatch> m_sockets;
    QHash<TransferId, Transfer*> m_transfers;
    QSet<curl_socket_t> m_openSockets; // every socket libcurl opened and has not closed yet
    std::vector<CURL*> m_spareHandles;  // of ended transfers, reset
    int m_socketBudget = 0;
    qsizetype m_peakBodyCapacity = 0;
    SocketSpin m_spin;
    qint64 m_sleepStartNs = 0; // the loop is about to sleep while transfers run
    std::vector<pollfd> m_spinFds;
};
