#include "core/transfer/CurlLane.h"

#include "core/io/DescriptorBudget.h"
#include "core/storage/TileFreshness.h"
#include "core/transfer/SocketSpin.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char* allowedProtocols = "http,https,ftp,ftps";
// Where a redirect may lead from a transfer that starts on TLS: nothing of it travels in the clear.
constexpr const char* tlsProtocols = "https,ftps";
constexpr long maxRedirects = 5;
// Idle connections kept for reuse. libcurl's default shrinks the pool as transfers end, which
// closes connections the next tiles of the same server would have used.
constexpr long poolSize = 64;

// The CA bundle named by the environment, as the curl command-line tool takes it: CURL_CA_BUNDLE,
// then SSL_CERT_FILE; empty ones count as unset. Empty leaves libcurl's built-in default. Read at
// each transfer's setup, so a change applies to the transfers started after it.
QByteArray caBundleFromEnvironment()
{
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        if (QByteArray file = qgetenv(name); !file.isEmpty())
            return file;
    }
    return {};
}

// The certificate authorities to trust: the file named in the environment, else libcurl's bundle.
QByteArray caBundle()
{
    if (QByteArray named = caBundleFromEnvironment(); !named.isEmpty())
        return named;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->cainfo ? QByteArray(info->cainfo) : QByteArray();
}

// The value of the answer's header name; nullopt when it sent none.
std::optional<QByteArray> headerOf(CURL* easy, const char* name)
{
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header || !header->value)
        return std::nullopt;
    return QByteArray(header->value);
}

const char* textOf(const std::optional<QByteArray>& value)
{
    return value ? value->constData() : nullptr;
}

TileValidity validityOf(CURL* easy, qint64 now)
{
    return answerValidity(textOf(headerOf(easy, "Cache-Control")), textOf(headerOf(easy, "Expires")),
                          textOf(headerOf(easy, "Date")), textOf(headerOf(easy, "Age")),
                          textOf(headerOf(easy, "ETag")), now);
}

} // namespace

struct CurlLane::Transfer {
    TransferId id = 0;
    CURL* easy = nullptr;
    CurlLane* lane = nullptr;
    QByteArray body;
    qsizetype heldBytes = 0; // the body's capacity, as counted in the budget's held bytes
    bool overCap = false;
    bool overHeldLimit = false;
    bool noSocket = false; // a socket was refused for want of descriptors
    // The condition, as a header of its own: libcurl's time condition would turn a 200 whose
    // Last-Modified is not newer into a 304 and close its connection, and ask FTP servers MDTM.
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

CurlLane::CurlLane(TransferBudget& budget, long maxIdleConnections, FinishedHandler finished)
    : m_budget(budget), m_maxIdleConnections(std::clamp<long>(maxIdleConnections, 1, poolSize)),
      m_finished(std::move(finished)), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

void CurlLane::post(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_postedLock);
        m_posted.push_back(std::move(work));
    }
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void CurlLane::runPosted()
{
    quint64 count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
    std::vector<std::function<void()>> work;
    {
        const std::lock_guard lock(m_postedLock);
        work.swap(m_posted);
    }
    for (const std::function<void()>& one : work)
        one();
}

void CurlLane::begin()
{
    m_wake = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_wake, &QSocketNotifier::activated, this, &CurlLane::runPosted);
    m_multi = curl_multi_init();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &CurlLane::onTimeout);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlLane::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlLane::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, m_maxIdleConnections);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CurlLane::spinBeforeSleep,
                Qt::DirectConnection);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &CurlLane::noteAwake,
                Qt::DirectConnection);
    }
}

// Before the loop sleeps while a transfer runs, it may look at the transfer's socket for a moment
// (SocketSpin.h). A socket found ready ends the spin; the loop then sees it without sleeping.
void CurlLane::spinBeforeSleep()
{
    // A lane whose transfer has just ended is about to get the next: the engine's thread turns the
    // slot round within microseconds. It spins on its wake-up for that as for an answer.
    const bool nextDue = m_transfers.isEmpty() && std::exchange(m_handedOn, false);
    if (m_transfers.isEmpty() && !nextDue)
        return;
    m_sleepStartNs = monotonicNs();
    if (!m_spin.worthSpinning(nextDue ? 1 : int(m_transfers.size())))
        return;
    m_spinFds.clear();
    m_spinFds.push_back({m_wakeFd, POLLIN, 0});
    for (auto it = m_sockets.cbegin(); it != m_sockets.cend(); ++it) {
        const short events = short((it->read && it->read->isEnabled() ? POLLIN : 0) |
                                   (it->write && it->write->isEnabled() ? POLLOUT : 0));
        if (events != 0)
            m_spinFds.push_back({it.key(), events, 0});
    }
    spinUntilReady(m_spinFds, SocketSpin::spinNs);
}

void CurlLane::noteAwake()
{
    if (m_sleepStartNs == 0)
        return;
    m_spin.slept(monotonicNs() - m_sleepStartNs);
    m_sleepStartNs = 0;
}

CurlLane::~CurlLane()
{
    end();
    ::close(m_wakeFd);
}

void CurlLane::end()
{
    if (!m_multi)
        return;
    const QList<Transfer*> transfers = m_transfers.values();
    for (Transfer* transfer : transfers)
        removeTransfer(transfer);
    // The pool closes its connections on a handle of its own, which waits up to 120 s for each FTP
    // server's answer to QUIT whatever the transfers set. A socket shut for reading reports its end
    // at once: QUIT still goes out, and nothing waits for the answer.
    interrupt();
    // Closing the pooled connections reports their sockets as removed.
    curl_multi_cleanup(std::exchange(m_multi, nullptr));
    for (CURL* easy : m_spareHandles)
        curl_easy_cleanup(easy);
    m_spareHandles.clear();
    for (const SocketWatch& watch : std::as_const(m_sockets)) {
        delete watch.read;
        delete watch.write;
    }
    m_sockets.clear();
    delete std::exchange(m_timer, nullptr);
    delete std::exchange(m_wake, nullptr);
}

void CurlLane::interrupt()
{
    const QMutexLocker lock(&m_openSocketsLock);
    for (curl_socket_t fd : std::as_const(m_openSockets))
        ::shutdown(fd, SHUT_RD);
}

void CurlLane::cancel(TransferId id)
{
    if (Transfer* transfer = m_transfers.value(id))
        removeTransfer(transfer);
}

void CurlLane::start(TransferId id, const QString& url, int timeoutMs, const TileCondition& condition,
                     const QByteArray& userAgent)
{
    if (!m_multi) {
        failAtStart(id, CURLM_BAD_HANDLE);
        return;
    }
    auto* transfer = new Transfer;
    transfer->id = id;
    transfer->lane = this;

    CURL* easy = takeSpareHandle();
    transfer->easy = easy;
    CURLMcode added = CURLM_OUT_OF_MEMORY;
    if (easy) {
        const QByteArray encodedUrl = url.toUtf8();
        curl_easy_setopt(easy, CURLOPT_URL, encodedUrl.constData());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, allowedProtocols);
        const QString scheme = url.trimmed().section(u':', 0, 0);
        const bool overTls = scheme.compare(u"https", Qt::CaseInsensitive) == 0 ||
                             scheme.compare(u"ftps", Qt::CaseInsensitive) == 0;
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, overTls ? tlsProtocols : allowedProtocols);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.constData()); // libcurl copies it
        if (const QByteArray bundle = caBundle(); !bundle.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.constData()); // libcurl copies it
            // With a folder of certificates beside the file, libcurl builds the store anew for each
            // connection; from the file alone it builds it once and keeps it. The system's folder
            // holds the certificates of its bundle.
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FAILONERROR, 0L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlLane::writeCallback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlLane::openSocketCallback);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, transfer);
        // A connection may outlive its transfer in the pool: its close reaches the multi handle.
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlLane::closeSocketCallback);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
        if (timeoutMs > 0) {
            // libcurl waits for an FTP server's final reply inside the call that read the last data,
            // holding the event loop: the response time-out replaces the minute it gives by default.
            curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, long((timeoutMs + 999) / 1000));
            // The owner ends a transfer at timeoutMs; this limit only ends what a held loop keeps the
            // owner from ending, such as several of those waits in a row. libcurl checks it before it
            // reads a socket, so it lies one time-out later: an answer that arrived in time and waited
            // behind one held loop is still read.
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(std::min(timeoutMs, INT_MAX / 2)) * 2);
        }
        // FTP ignores either.
        QByteArray header;
        if (safeEtag(condition.etag))
            header = "If-None-Match: " + condition.etag;
        else if (const QByteArray date =
                     condition.modifiedSince ? httpDate(*condition.modifiedSince) : QByteArray();
                 !date.isEmpty())
            header = "If-Modified-Since: " + date;
        if (!header.isEmpty()) {
            transfer->headers = curl_slist_append(nullptr, header.constData());
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
        }
        added = curl_multi_add_handle(m_multi, easy);
    }
    if (added == CURLM_OK) {
        m_transfers.insert(id, transfer);
        // libcurl asks for its timer at once to begin the transfer: done here rather than one turn
        // of the event loop later.
        if (m_timerDue) {
            m_timer->stop();
            onTimeout();
        }
        return;
    }
    if (easy)
        curl_easy_cleanup(easy);
    curl_slist_free_all(transfer->headers);
    delete transfer;
    failAtStart(id, added);
}

// Reported like any other failure.
void CurlLane::failAtStart(TransferId id, CURLMcode added)
{
    std::vector<Finished> finished(1);
    finished.front().id = id;
    finished.front().result.code = CURLE_FAILED_INIT;
    finished.front().result.error = QString::fromLatin1(curl_multi_strerror(added));
    m_finished(finished);
}

int CurlLane::socketCallback(CURL* easy, curl_socket_t fd, int what, void* userp, void*)
{
    auto* self = static_cast<CurlLane*>(userp);
    if (what == CURL_POLL_REMOVE) {
        self->unwatchSocket(fd);
    } else {
        self->watchSocket(fd, what);
        self->m_sockets[fd].easy = easy;
    }
    return 0;
}

int CurlLane::timerCallback(CURLM*, long timeoutMs, void* userp)
{
    auto* self = static_cast<CurlLane*>(userp);
    self->m_timerDue = timeoutMs == 0;
    if (timeoutMs < 0)
        self->m_timer->stop();
    else
        self->m_timer->start(int(std::min<long>(timeoutMs, std::numeric_limits<int>::max())));
    return 0;
}

size_t CurlLane::writeCallback(char* data, size_t size, size_t count, void* userp)
{
    auto* transfer = static_cast<Transfer*>(userp);
    const size_t n = size * count;
    QByteArray& body = transfer->body;
    if (n > size_t(maxBodySize - body.size())) {
        transfer->overCap = true;
        return 0; // aborts the transfer with CURLE_WRITE_ERROR
    }
    TransferBudget& budget = transfer->lane->m_budget;
    const qsizetype needed = body.size() + qsizetype(n);
    if (needed > body.capacity()) {
        // Grow geometrically, but never past the cap, nor past what all bodies together may hold.
        const qsizetype room = budget.heldBodiesLimit - (budget.heldBodyBytes - transfer->heldBytes);
        if (needed > room) {
            transfer->overHeldLimit = true;
            return 0;
        }
        qsizetype grown = std::max<qsizetype>({needed, body.capacity() * 2, 16 * 1024});
        // The first data comes after the headers: an announced length is the body's size, so a tile
        // waiting for the writer holds no more memory than its bytes. Believed up to a size tiles
        // have, so a server that announces more than it sends reserves little; a longer body grows.
        constexpr curl_off_t believedLength = 1024 * 1024;
        curl_off_t announced = -1;
        if (body.capacity() == 0 &&
            curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced >= curl_off_t(needed) && announced <= believedLength)
            grown = qsizetype(announced);
        body.reserve(std::min({grown, maxBodySize, room}));
    }
    body.append(data, qsizetype(n));
    budget.heldBodyBytes += body.capacity() - transfer->heldBytes;
    transfer->heldBytes = body.capacity();
    for (qsizetype peak = budget.peakBodyCapacity; body.capacity() > peak;)
        budget.peakBodyCapacity.compare_exchange_weak(peak, body.capacity());
    return n;
}

curl_socket_t CurlLane::openSocketCallback(void* clientp, curlsocktype, curl_sockaddr* address)
{
    auto* transfer = static_cast<Transfer*>(clientp);
    CurlLane* lane = transfer->lane;
    TransferBudget& budget = lane->m_budget;
    // A place in the budget first, so lanes opening sockets at once never pass it together.
    if (budget.openSockets.fetch_add(1) >= budget.socketBudget) {
        --budget.openSockets;
        transfer->noSocket = true;
        return CURL_SOCKET_BAD;
    }
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd == CURL_SOCKET_BAD) {
        --budget.openSockets;
        if (errno == EMFILE || errno == ENFILE)
            transfer->noSocket = true;
        return CURL_SOCKET_BAD;
    }
    const QMutexLocker lock(&lane->m_openSocketsLock);
    lane->m_openSockets.insert(fd);
    return fd;
}

int CurlLane::closeSocketCallback(void* clientp, curl_socket_t fd)
{
    auto* self = static_cast<CurlLane*>(clientp);
    {
        const QMutexLocker lock(&self->m_openSocketsLock);
        if (self->m_openSockets.remove(fd))
            --self->m_budget.openSockets;
    }
    self->forgetSocket(fd); // the descriptor may be reused at once
    return ::close(fd);
}

void CurlLane::watchSocket(curl_socket_t fd, int what)
{
    SocketWatch& watch = m_sockets[fd];
    const bool wantRead = what & CURL_POLL_IN;
    const bool wantWrite = what & CURL_POLL_OUT;
    if (wantRead && !watch.read) {
        watch.read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(watch.read, &QSocketNotifier::activated, this,
                [this, fd] { onSocketActivity(fd, CURL_CSELECT_IN); });
    }
    if (wantWrite && !watch.write) {
        watch.write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(watch.write, &QSocketNotifier::activated, this,
                [this, fd] { onSocketActivity(fd, CURL_CSELECT_OUT); });
    }
    if (watch.read)
        watch.read->setEnabled(wantRead);
    if (watch.write)
        watch.write->setEnabled(wantWrite);
}

// A connection back in the pool is watched no more; its notifiers stay for its next transfer.
void CurlLane::unwatchSocket(curl_socket_t fd)
{
    const auto found = m_sockets.find(fd);
    if (found == m_sockets.end())
        return;
    for (QSocketNotifier* notifier : {found->read, found->write}) {
        if (notifier)
            notifier->setEnabled(false);
    }
    found->easy = nullptr;
}

void CurlLane::forgetSocket(curl_socket_t fd)
{
    const SocketWatch watch = m_sockets.take(fd);
    for (QSocketNotifier* notifier : {watch.read, watch.write}) {
        if (notifier) {
            notifier->setEnabled(false);
            delete notifier;
        }
    }
}

void CurlLane::onSocketActivity(curl_socket_t fd, int eventMask)
{
    int running = 0;
    curl_multi_socket_action(m_multi, fd, eventMask, &running);
    collectFinished();
}

void CurlLane::onTimeout()
{
    m_timerDue = false;
    int running = 0;
    curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
    collectFinished();
}

// libcurl 7.88 leaves an FTP transfer waiting on nothing when the answer to EPSV or PASV is read in
// the call that sent it (a reused connection, a quick server): the data connection is opened only
// once the handle runs again, and neither a socket nor a timer of it asks for that. An FTP transfer
// holds a socket at every other step, so one left without any is run again.
void CurlLane::resumeStalledFtp()
{
    for (const Transfer* transfer : std::as_const(m_transfers)) {
        const char* scheme = nullptr; // set once the transfer has a connection
        curl_easy_getinfo(transfer->easy, CURLINFO_SCHEME, &scheme);
        if (!scheme || qstrnicmp(scheme, "ftp", 3) != 0)
            continue;
        const auto holdsSocket = [easy = transfer->easy](const SocketWatch& watch) {
            return watch.easy == easy;
        };
        if (std::none_of(m_sockets.cbegin(), m_sockets.cend(), holdsSocket)) {
            // Runs every handle and then reports their sockets: the one call that does both.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            int running = 0;
            curl_multi_socket_all(m_multi, &running);
#pragma GCC diagnostic pop
            return;
        }
    }
}

void CurlLane::collectFinished()
{
    resumeStalledFtp();
    std::vector<Finished> finished;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
        if (!transfer)
            continue;

        TransferResult result;
        result.code = code;
        result.timedOut = code == CURLE_OPERATION_TIMEDOUT;
        result.noSocket = transfer->noSocket && code != CURLE_OK;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.responseCode);
        const char* scheme = nullptr;
        curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme);
        const bool http = scheme && qstrnicmp(scheme, "http", 4) == 0;
        if (http) {
            result.http = true;
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            const bool success = result.responseCode >= 200 && result.responseCode <= 299;
            if (code == CURLE_OK && (success || result.responseCode == 304))
                result.validity = validityOf(easy, now);
            else
                result.retryAfterSeconds = retryAfterSeconds(textOf(headerOf(easy, "Retry-After")), now);
        }
        if (transfer->overCap) {
            result.error = QStringLiteral("body larger than %1 bytes").arg(maxBodySize);
        } else if (transfer->overHeldLimit) {
            result.error =
                QStringLiteral("bodies of the running transfers over %1 bytes").arg(m_budget.heldBodiesLimit);
        } else if (result.noSocket) {
            result.error = QStringLiteral("no file descriptor free for a socket");
        } else if (code != CURLE_OK) {
            result.error = QString::fromLocal8Bit(transfer->errorBuffer[0] ? transfer->errorBuffer
                                                                           : curl_easy_strerror(code));
        } else if (http && result.responseCode == 304 && transfer->headers) {
            result.notModified = true;
        } else if (http && (result.responseCode < 200 || result.responseCode > 299)) {
            result.error = QStringLiteral("HTTP %1").arg(result.responseCode);
        } else {
            result.ok = true;
            result.body = std::move(transfer->body);
            if (const std::optional<QByteArray> lastModified =
                    http ? headerOf(easy, "Last-Modified") : std::nullopt)
                result.lastModified = lastModifiedAsStored(parseHttpDate(lastModified->constData()),
                                                           QDateTime::currentSecsSinceEpoch());
        }

        finished.push_back({transfer->id, std::move(result)});
        removeTransfer(transfer); // message is invalid from here on
    }
    if (!finished.empty()) {
        m_finished(finished); // every transfer that ended together, in one go
        m_handedOn = true;
    }
}

void CurlLane::removeTransfer(Transfer* transfer)
{
    m_transfers.remove(transfer->id);
    m_budget.heldBodyBytes -= transfer->heldBytes;
    if (transfer->easy) {
        curl_multi_remove_handle(m_multi, transfer->easy);
        keepSpareHandle(transfer->easy);
    }
    curl_slist_free_all(transfer->headers);
    delete transfer;
}

// A handle of an ended transfer serves a later one: set up anew, it costs less than a new handle.
CURL* CurlLane::takeSpareHandle()
{
    if (m_spareHandles.empty())
        return curl_easy_init();
    CURL* easy = m_spareHandles.back();
    m_spareHandles.pop_back();
    return easy;
}

void CurlLane::keepSpareHandle(CURL* easy)
{
    if (m_spareHandles.size() >= size_t(poolSize)) {
        curl_easy_cleanup(easy);
        return;
    }
    curl_easy_reset(easy); // every option back to its default
    m_spareHandles.push_back(easy);
}
