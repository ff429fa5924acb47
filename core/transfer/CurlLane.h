#pragma once

#include "core/storage/TileFreshness.h"
#include "core/transfer/SocketSpin.h"
#include "core/transfer/TransferResult.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <curl/curl.h>
#include <functional>
#include <mutex>
#include <vector>

class QSocketNotifier;
class QTimer;

// What the lanes of the transfer engine share: the descriptors the sockets may take, and the memory
// the bodies of running transfers may hold. Read and written from every lane's thread.
struct TransferBudget {
    std::atomic<int> socketBudget{0};          // sockets all lanes may hold together
    std::atomic<int> openSockets{0};           // sockets libcurl opened and has not closed yet
    std::atomic<qsizetype> heldBodyBytes{0};   // capacity of the bodies of running transfers
    std::atomic<qsizetype> heldBodiesLimit{0}; // a transfer whose body would pass it fails
    std::atomic<qsizetype> peakBodyCapacity{0};
};

// One libcurl multi handle on a thread of its own, driven by that thread's event loop: its sockets
// are watched by socket notifiers and its timer by one single-shot QTimer. libcurl is never called
// from inside one of its own callbacks. Every call but interrupt() runs on the lane's thread; the
// engine posts them there. Finished transfers are taken off the multi handle and handed to finished
// together, on the lane's thread.
//
// libcurl 7.88 waits for an FTP server's final reply to a transfer ("226") and for its answer to
// QUIT in a blocking loop: it holds this lane, and no other. The first wait is bounded by the
// transfer's time-out; at the end the pool's connections are shut for reading first, so QUIT is sent
// but no answer awaited. It can also leave an FTP transfer waiting on nothing (resumeStalledFtp()
// runs it again). A socket is refused, as if no descriptor were free, once the sockets of all lanes
// reach the budget.
class CurlLane final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CurlLane)

public:
    using TransferId = quint64;
    struct Finished {
        TransferId id = 0;
        TransferResult result;
    };
    using FinishedHandler = std::function<void(std::vector<Finished>& finished)>;

    // A body larger than this fails the transfer.
    static constexpr qsizetype maxBodySize = qsizetype(64) * 1024 * 1024;

    // At most maxIdleConnections stay in the lane's pool for reuse.
    CurlLane(TransferBudget& budget, long maxIdleConnections, FinishedHandler finished);
    ~CurlLane() override;

    // Any thread: runs work on the lane's thread, in the order posted. The work travels through a
    // lock of the lane's own, not through the event queue.
    void post(std::function<void()> work);

    // On the lane's thread, once it runs.
    void begin();
    void start(TransferId id, const QString& url, int timeoutMs, const TileCondition& condition,
               const QByteArray& userAgent);
    // Abandons a transfer: its handle is removed and its outcome never handed on.
    void cancel(TransferId id);
    // Removes every transfer and frees the multi handle; nothing is handed on afterwards.
    void end();

    // Any thread: shuts the lane's sockets for reading, so a blocking wait of libcurl on one ends.
    void interrupt();

private:
    struct Transfer;
    struct SocketWatch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        CURL* easy = nullptr; // the transfer libcurl last named for this socket
    };

    static int socketCallback(CURL* easy, curl_socket_t fd, int what, void* userp, void* socketp);
    static int timerCallback(CURLM* multi, long timeoutMs, void* userp);
    static size_t writeCallback(char* data, size_t size, size_t count, void* userp);
    static curl_socket_t openSocketCallback(void* clientp, curlsocktype purpose, curl_sockaddr* address);
    static int closeSocketCallback(void* clientp, curl_socket_t fd);

    void watchSocket(curl_socket_t fd, int what);
    void unwatchSocket(curl_socket_t fd);
    void forgetSocket(curl_socket_t fd);
    void onSocketActivity(curl_socket_t fd, int eventMask);
    void onTimeout();
    void resumeStalledFtp();
    void spinBeforeSleep();
    void noteAwake();
    void collectFinished();
    void runPosted();
    void failAtStart(TransferId id, CURLMcode added);
    void removeTransfer(Transfer* transfer);
    CURL* takeSpareHandle();
    void keepSpareHandle(CURL* easy);

    TransferBudget& m_budget;
    long m_maxIdleConnections = 1;
    FinishedHandler m_finished;
    std::mutex m_postedLock;
    std::vector<std::function<void()>> m_posted;
    int m_wakeFd = -1; // an eventfd: posted work waits
    QSocketNotifier* m_wake = nullptr;
    CURLM* m_multi = nullptr;
    QTimer* m_timer = nullptr;
    bool m_timerDue = false; // libcurl's timer has run out already
    QHash<curl_socket_t, SocketWatch> m_sockets;
    QHash<TransferId, Transfer*> m_transfers;
    QMutex m_openSocketsLock;          // interrupt() reads them from another thread
    QSet<curl_socket_t> m_openSockets; // every socket of this lane libcurl opened and has not closed
    std::vector<CURL*> m_spareHandles; // of ended transfers, reset
    SocketSpin m_spin;
    qint64 m_sleepStartNs = 0; // the loop is about to sleep while transfers run
    bool m_handedOn = false;   // outcomes handed on since the loop last slept
    std::vector<pollfd> m_spinFds;
};
