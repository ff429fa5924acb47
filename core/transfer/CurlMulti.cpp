#include "core/transfer/CurlMulti.h"

#include "core/transfer/DescriptorBudget.h"
#include "core/transfer/SocketSpin.h"
#include "core/transfer/TileFreshness.h"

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
constexpr const char* defaultUserAgent = "Orvanto/" ORVANTO_VERSION;

QByteArray& userAgent()
{
    static QByteArray agent(defaultUserAgent);
    return agent;
}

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

CurlMulti* s_instance = nullptr;
CurlMulti::TransferId s_nextId = 1; // process-wide, so a stale id never names a later transfer

} // namespace

struct CurlMulti::Transfer {
    TransferId id = 0;
    CURL* easy = nullptr;
    CurlMulti* multi = nullptr;
    QPointer<QObject> owner;
    Completion done;
    QByteArray body;
    qsizetype heldBytes = 0; // the body's capacity, as counted in the multi's held bytes
    bool overCap = false;
    bool overHeldLimit = false;
    bool noSocket = false; // a socket was refused for want of descriptors
    // The condition, as a header of its own: libcurl's time condition would turn a 200 whose
    // Last-Modified is not newer into a 304 and close its connection, and ask FTP servers MDTM.
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

CurlMulti& CurlMulti::instance()
{
    if (!s_instance) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        s_instance = new CurlMulti;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            static bool routineAdded = false;
            if (!routineAdded) {
                qAddPostRoutine(&CurlMulti::shutdown);
                routineAdded = true;
            }
            connect(app, &QCoreApplication::aboutToQuit, s_instance, &CurlMulti::shutdown);
        }
    }
    return *s_instance;
}

void CurlMulti::shutdown()
{
    if (!s_instance)
        return;
    delete std::exchange(s_instance, nullptr);
    curl_global_cleanup();
}

void CurlMulti::setUserAgent(const QByteArray& agent)
{
    const bool safe =
        std::none_of(agent.begin(), agent.end(), [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; });
    userAgent() = agent.isEmpty() || !safe ? QByteArray(defaultUserAgent) : agent;
}

QByteArray userAgentFor(const QString& contact)
{
    QString kept;
    for (const QChar c : contact) {
        if (c.category() != QChar::Other_Control && c != u'(' && c != u')' && c != u'\\')
            kept += c;
    }
    kept = kept.trimmed();
    if (kept.isEmpty())
        return defaultUserAgent;
    return QByteArray(defaultUserAgent) + " (+" + kept.toUtf8() + ')';
}

void CurlMulti::cancel(TransferId id)
{
    if (!s_instance)
        return;
    if (Transfer* transfer = s_instance->m_transfers.value(id))
        s_instance->removeTransfer(transfer);
}

CurlMulti::CurlMulti()
    : m_multi(curl_multi_init()), m_timer(new QTimer(this)),
      m_socketBudget(socketBudget(openFileLimit(), openDescriptorCount()))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &CurlMulti::onTimeout);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    // Idle connections hold descriptors too; at most half the budget, so transfers always find room.
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, std::clamp<long>(m_socketBudget / 2, 1, poolSize));
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CurlMulti::spinBeforeSleep,
                Qt::DirectConnection);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &CurlMulti::noteAwake, Qt::DirectConnection);
    }
}

// Before the loop sleeps while a transfer runs, it may look at the transfer's socket for a moment
// (SocketSpin.h). A socket found ready ends the spin; the loop then sees it without sleeping.
void CurlMulti::spinBeforeSleep()
{
    if (m_transfers.isEmpty())
        return;
    m_sleepStartNs = monotonicNs();
    if (!m_spin.worthSpinning(runningCount()))
        return;
    m_spinFds.clear();
    for (auto it = m_sockets.cbegin(); it != m_sockets.cend(); ++it) {
        const short events = short((it->read && it->read->isEnabled() ? POLLIN : 0) |
                                   (it->write && it->write->isEnabled() ? POLLOUT : 0));
        if (events != 0)
            m_spinFds.push_back({it.key(), events, 0});
    }
    spinUntilReady(m_spinFds, SocketSpin::spinNs);
}

void CurlMulti::noteAwake()
{
    if (m_sleepStartNs == 0)
        return;
    m_spin.slept(monotonicNs() - m_sleepStartNs);
    m_sleepStartNs = 0;
}

CurlMulti::~CurlMulti()
{
    const QList<Transfer*> transfers = m_transfers.values();
    for (Transfer* transfer : transfers)
        removeTransfer(transfer);
    // The pool closes its connections on a handle of its own, which waits up to 120 s for each FTP
    // server's answer to QUIT whatever the transfers set. A socket shut for reading reports its end
    // at once: QUIT still goes out, and nothing waits for the answer.
    for (curl_socket_t fd : std::as_const(m_openSockets))
        ::shutdown(fd, SHUT_RD);
    // Closing the pooled connections reports their sockets as removed.
    curl_multi_cleanup(m_multi);
    for (CURL* easy : m_spareHandles)
        curl_easy_cleanup(easy);
    for (const SocketWatch& watch : std::as_const(m_sockets)) {
        delete watch.read;
        delete watch.write;
    }
    m_sockets.clear();
}

CurlMulti::TransferId CurlMulti::start(const QString& url, QObject* owner, Completion done, int timeoutMs,
                                       const TileCondition& condition)
{
    auto* transfer = new Transfer;
    transfer->id = s_nextId++;
    transfer->multi = this;
    transfer->owner = owner;
    transfer->done = std::move(done);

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
        curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent().constData()); // libcurl copies it
        if (const QByteArray bundle = caBundle(); !bundle.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.constData()); // libcurl copies it
            // With a folder of certificates beside the file, libcurl builds the store anew for each
            // connection; from the file alone it builds it once and keeps it. The system's folder
            // holds the certificates of its bundle.
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FAILONERROR, 0L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlMulti::writeCallback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlMulti::openSocketCallback);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, transfer);
        // A connection may outlive its transfer in the pool: its close reaches the multi handle.
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::closeSocketCallback);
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
    const TransferId id = transfer->id;
    if (added == CURLM_OK) {
        m_transfers.insert(id, transfer);
        // libcurl asks for its timer at once to begin the transfer: done here rather than one turn
        // of the event loop later. Outcomes still reach their owners through the event loop.
        if (m_timerDue) {
            m_timer->stop();
            m_inStart = true;
            onTimeout();
            m_inStart = false;
        }
        return id;
    }
    // Reported like any other failure: later, through the event loop.
    TransferResult result;
    result.code = CURLE_FAILED_INIT;
    result.error = QString::fromLatin1(curl_multi_strerror(added));
    Completion completion = std::move(transfer->done);
    if (easy)
        curl_easy_cleanup(easy);
    curl_slist_free_all(transfer->headers);
    delete transfer;
    if (owner) {
        QMetaObject::invokeMethod(
            owner,
            [completion = std::move(completion), id, result = std::move(result)]() mutable {
                completion(id, result);
            },
            Qt::QueuedConnection);
    }
    return id;
}

int CurlMulti::socketCallback(CURL* easy, curl_socket_t fd, int what, void* userp, void*)
{
    auto* self = static_cast<CurlMulti*>(userp);
    if (what == CURL_POLL_REMOVE) {
        self->unwatchSocket(fd);
    } else {
        self->watchSocket(fd, what);
        self->m_sockets[fd].easy = easy;
    }
    return 0;
}

int CurlMulti::timerCallback(CURLM*, long timeoutMs, void* userp)
{
    auto* self = static_cast<CurlMulti*>(userp);
    self->m_timerDue = timeoutMs == 0;
    if (timeoutMs < 0)
        self->m_timer->stop();
    else
        self->m_timer->start(int(std::min<long>(timeoutMs, std::numeric_limits<int>::max())));
    return 0;
}

size_t CurlMulti::writeCallback(char* data, size_t size, size_t count, void* userp)
{
    auto* transfer = static_cast<Transfer*>(userp);
    const size_t n = size * count;
    QByteArray& body = transfer->body;
    if (n > size_t(maxBodySize - body.size())) {
        transfer->overCap = true;
        return 0; // aborts the transfer with CURLE_WRITE_ERROR
    }
    CurlMulti* multi = transfer->multi;
    const qsizetype needed = body.size() + qsizetype(n);
    if (needed > body.capacity()) {
        // Grow geometrically, but never past the cap, nor past what all bodies together may hold.
        const qsizetype room = multi->m_heldBodiesLimit - (multi->m_heldBodyBytes - transfer->heldBytes);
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
    multi->m_heldBodyBytes += body.capacity() - transfer->heldBytes;
    transfer->heldBytes = body.capacity();
    multi->m_peakBodyCapacity = std::max(multi->m_peakBodyCapacity, body.capacity());
    return n;
}

curl_socket_t CurlMulti::openSocketCallback(void* clientp, curlsocktype, curl_sockaddr* address)
{
    auto* transfer = static_cast<Transfer*>(clientp);
    CurlMulti* multi = transfer->multi;
    if (multi->m_openSockets.size() >= multi->m_socketBudget) {
        transfer->noSocket = true;
        return CURL_SOCKET_BAD;
    }
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd == CURL_SOCKET_BAD) {
        if (errno == EMFILE || errno == ENFILE)
            transfer->noSocket = true;
        return CURL_SOCKET_BAD;
    }
    multi->m_openSockets.insert(fd);
    return fd;
}

int CurlMulti::closeSocketCallback(void* clientp, curl_socket_t fd)
{
    auto* self = static_cast<CurlMulti*>(clientp);
    self->m_openSockets.remove(fd);
    self->forgetSocket(fd); // the descriptor may be reused at once
    return ::close(fd);
}

bool CurlMulti::takeUpArrived(TransferId id)
{
    std::vector<pollfd> watched;
    for (auto it = m_sockets.cbegin(); it != m_sockets.cend(); ++it) {
        short events = 0;
        if (it->read && it->read->isEnabled())
            events |= POLLIN;
        if (it->write && it->write->isEnabled())
            events |= POLLOUT;
        if (events)
            watched.push_back(pollfd{it.key(), events, 0});
    }
    if (!watched.empty() && ::poll(watched.data(), nfds_t(watched.size()), 0) > 0) {
        for (const pollfd& socket : watched) {
            int eventMask = 0;
            if (socket.revents & (POLLIN | POLLHUP))
                eventMask |= CURL_CSELECT_IN;
            if (socket.revents & POLLOUT)
                eventMask |= CURL_CSELECT_OUT;
            if (socket.revents & POLLERR)
                eventMask |= CURL_CSELECT_ERR;
            int running = 0;
            if (eventMask)
                curl_multi_socket_action(m_multi, socket.fd, eventMask, &running);
        }
    }
    collectFinished(Delivery::Queued);
    return !m_transfers.contains(id);
}

void CurlMulti::watchSocket(curl_socket_t fd, int what)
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
void CurlMulti::unwatchSocket(curl_socket_t fd)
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

void CurlMulti::forgetSocket(curl_socket_t fd)
{
    const SocketWatch watch = m_sockets.take(fd);
    for (QSocketNotifier* notifier : {watch.read, watch.write}) {
        if (notifier) {
            notifier->setEnabled(false);
            delete notifier;
        }
    }
}

void CurlMulti::onSocketActivity(curl_socket_t fd, int eventMask)
{
    int running = 0;
    curl_multi_socket_action(m_multi, fd, eventMask, &running);
    collectFinished(Delivery::Now);
}

void CurlMulti::onTimeout()
{
    m_timerDue = false;
    int running = 0;
    curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
    collectFinished(m_inStart ? Delivery::Queued : Delivery::Now);
}

// libcurl 7.88 leaves an FTP transfer waiting on nothing when the answer to EPSV or PASV is read in
// the call that sent it (a reused connection, a quick server): the data connection is opened only
// once the handle runs again, and neither a socket nor a timer of it asks for that. An FTP transfer
// holds a socket at every other step, so one left without any is run again.
void CurlMulti::resumeStalledFtp()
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

void CurlMulti::collectFinished(Delivery delivery)
{
    resumeStalledFtp();
    struct Finished {
        QPointer<QObject> owner;
        Completion done;
        TransferId id;
        TransferResult result;
    };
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
                QStringLiteral("bodies of the running transfers over %1 bytes").arg(m_heldBodiesLimit);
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
                result.lastModified = parseHttpDate(lastModified->constData());
        }

        finished.push_back({transfer->owner, std::move(transfer->done), transfer->id, std::move(result)});
        removeTransfer(transfer); // message is invalid from here on
    }
    if (finished.empty())
        return;
    const auto deliver = [](std::vector<Finished>& outcomes) {
        for (Finished& one : outcomes) {
            if (one.owner) // an owner may go while an earlier one's outcome is handled
                one.done(one.id, one.result);
        }
    };
    if (delivery == Delivery::Now) {
        deliver(finished);
        return;
    }
    // One turn of the event loop hands over every transfer that ended together.
    QMetaObject::invokeMethod(
        this, [deliver, finished = std::move(finished)]() mutable { deliver(finished); },
        Qt::QueuedConnection);
}

void CurlMulti::removeTransfer(Transfer* transfer)
{
    m_transfers.remove(transfer->id);
    m_heldBodyBytes -= transfer->heldBytes;
    if (transfer->easy) {
        curl_multi_remove_handle(m_multi, transfer->easy);
        keepSpareHandle(transfer->easy);
    }
    curl_slist_free_all(transfer->headers);
    delete transfer;
}

// A handle of an ended transfer serves a later one: set up anew, it costs less than a new handle.
CURL* CurlMulti::takeSpareHandle()
{
    if (m_spareHandles.empty())
        return curl_easy_init();
    CURL* easy = m_spareHandles.back();
    m_spareHandles.pop_back();
    return easy;
}

void CurlMulti::keepSpareHandle(CURL* easy)
{
    if (m_spareHandles.size() >= size_t(poolSize)) {
        curl_easy_cleanup(easy);
        return;
    }
    curl_easy_reset(easy); // every option back to its default
    m_spareHandles.push_back(easy);
}
