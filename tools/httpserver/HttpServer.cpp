/*
 * A loopback HTTP server that answers from a table of routes, and can delay, trickle, truncate or
 * withhold answers on request. Each accepted socket gets a Connection, which buffers input, parses
 * one head at a time, copies the matching route and sends the answer in step with the socket's
 * buffer. When an answer is finished, it turns to the next request already buffered. Connections
 * report the start and end of each request to the server, which keeps the counters and transfer
 * figures. Everything is driven by signals, so the event loop must run.
 */
#include "httpserver/HttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr qsizetype maxHeadSize = 64 * 1024;
constexpr qsizetype writeSlice = 64 * 1024;
// The pump functions stop queuing at this mark. As the last piece may be a whole slice, somewhat
// more than this can be waiting in the socket.
constexpr qint64 writeHighWater = 256 * 1024;
constexpr int trickleTickMs = 100;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // Codes not listed still get a valid status line, such as "418 Status"; clients go by the
    // number.
    default:
        return "Status";
    }
}

// One chunk of an endless chunked body, built once.
const QByteArray& endlessChunk()
{
    static const QByteArray chunk = [] {
        // A chunk starts with its size in hexadecimal, here "10000" for 65536 bytes. The chunk of
        // size 0 that would end the body is never sent.
        QByteArray c = QByteArray::number(qlonglong(writeSlice), 16) + "\r\n";
        c.append(QByteArray(writeSlice, 'x'));
        c.append("\r\n");
        return c;
    }();
    return chunk;
}

// A one-shot wait kept to the microsecond. A Qt timer's wait is rounded up to the millisecond, which
// a route's latency of 20 ms passes on to every answer as a few per cent.
class PreciseDelay final : public QObject {
public:
    PreciseDelay(std::function<void()> over, QObject* parent) : QObject(parent), m_over(std::move(over)) {}
    ~PreciseDelay() override
    {
        // The notifier goes before the descriptor is closed, so that it doesn't watch a number
        // that is no longer open.
        delete m_notifier;
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // False without a timer descriptor: the caller waits by other means.
    bool start(int ms)
    {
        if (m_fd < 0) {
            // Created at the first start and then reused for later waits. Being non-blocking, a
            // read without an expiry returns at once.
            m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (m_fd < 0)
                return false;
            m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read);
            connect(m_notifier, &QSocketNotifier::activated, this, [this] {
                quint64 expirations = 0;
                // The read also clears the expiry; otherwise the descriptor would stay readable
                // and the notifier would fire again and again.
                if (::read(m_fd, &expirations, sizeof expirations) == sizeof expirations && expirations > 0)
                    m_over();
            });
        }
        itimerspec due{};
        // 1940 ms become 1 s and 940000000 ns. The interval stays zero, which makes it a single
        // shot. A wait of 0 would disarm the timer, so callers start it with positive values only.
        due.it_value.tv_sec = ms / 1000;
        due.it_value.tv_nsec = long(ms % 1000) * 1000000L;
        return ::timerfd_settime(m_fd, 0, &due, nullptr) == 0;
    }

    void stop()
    {
        if (m_fd >= 0) {
            // A zero time disarms the timer and discards an expiry that hasn't been read yet.
            const itimerspec off{};
            ::timerfd_settime(m_fd, 0, &off, nullptr);
        }
    }

private:
    std::function<void()> m_over;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace

// One accepted socket: reads request heads one after the other and answers each in turn.
class HttpServer::Connection final : public QObject {
public:
    Connection(HttpServer* server, QTcpSocket* socket)
        : QObject(server), m_server(server), m_socket(socket), m_timer(new QTimer(this)),
          m_delay(new PreciseDelay([this] { onTimer(); }, this))
    {
        // Takes the socket over from the QTcpServer, so that it is destroyed together with this
        // connection.
        m_socket->setParent(this);
        m_timer->setSingleShot(true);
        // A route's latency is what it says: a coarse timer may move it by 5 %, past a client's
        // time-out that the route is meant to stay just inside. It waits on m_delay where it can.
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::pump);
        connect(m_socket, &QTcpSocket::disconnected, this, &Connection::drop);
        connect(m_timer, &QTimer::timeout, this, &Connection::onTimer);
    }

    ~Connection() override
    {
        // Uses the server's members, so a connection must be destroyed before they are;
        // ~HttpServer sees to that.
        endFlight(false);
        m_server->m_connections.remove(this);
        // Must come before abort(), whose disconnected signal would otherwise call drop() on an
        // object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }

    bool isOpen() const { return m_state != State::Closed; }
    bool isAnswering() const { return m_state != State::Closed && m_state != State::Idle; }

    // Ends the connection at once, discarding unsent data. The state is set first, so a repeated
    // call returns immediately, and deletion is deferred because the call may come from a signal
    // of this very socket.
    void drop()
    {
        if (m_state == State::Closed)
            return;
        m_state = State::Closed;
        endFlight(false);
        m_timer->stop();
        m_delay->stop();
        m_socket->disconnect(this);
        m_socket->abort();
        deleteLater();
    }

private:
    // Input is parsed in Idle only; in the other states it just collects in m_in. Closed is what
    // drop() and a closing answer set.
    enum class State { Idle, Delaying, Sending, Trickling, Endless, Hanging, Closed };

    void onReadyRead()
    {
        m_in.append(m_socket->readAll());
        processInput();
    }

    void processInput()
    {
        // Several requests may have arrived together. An answer that is queued completely brings
        // the state back to Idle, and the next head can be read.
        while (m_state == State::Idle) {
            const qsizetype headEnd = m_in.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                // No end of the head so far: wait for more, but not beyond the limit.
                if (m_in.size() > maxHeadSize)
                    refuse(431);
                return;
            }
            if (!parseHead(QByteArrayView(m_in).first(headEnd)))
                return refuse(400);
            const qint64 bodyLength = m_request.headers.value("content-length", "0").toLongLong();
            // The 4 is the blank line's "\r\n\r\n". A missing or unreadable length counts as 0 and
            // a negative one is raised to 0, so at least the head is consumed.
            const qsizetype consumed = headEnd + 4 + qsizetype(std::max<qint64>(bodyLength, 0));
            // Nothing has been removed yet, so the head is parsed again when more data arrives.
            // The body itself is skipped, not passed to the route.
            if (m_in.size() < consumed)
                return; // request body still arriving
            m_in.remove(0, consumed);
            handleRequest();
        }
    }

    bool parseHead(QByteArrayView head)
    {
        m_request.headers.clear();
        qsizetype lineEnd = head.indexOf("\r\n");
        const QByteArrayView requestLine = lineEnd < 0 ? head : head.first(lineEnd);
        // The target lies between the first and the last space: "GET /a?b=1 HTTP/1.1" gives the
        // path "/a" and the query "b=1". Fewer than two spaces make the request invalid.
        const qsizetype sp1 = requestLine.indexOf(' ');
        const qsizetype sp2 = requestLine.lastIndexOf(' ');
        if (sp1 <= 0 || sp2 <= sp1)
            return false;
        m_request.method = requestLine.first(sp1).toByteArray();
        QByteArrayView target = requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
        const QByteArrayView version = requestLine.sliced(sp2 + 1);
        m_request.query.clear();
        if (const qsizetype q = target.indexOf('?'); q >= 0) {
            m_request.query = target.sliced(q + 1).toByteArray();
            target = target.first(q);
        }
        m_request.path = QString::fromLatin1(target);
        // lineEnd doubles as the cursor: it is the end of the previous line, and becomes -1 once
        // the last line has been taken.
        while (lineEnd >= 0) {
            const qsizetype start = lineEnd + 2;
            lineEnd = head.indexOf("\r\n", start);
            const QByteArrayView line = head.sliced(start, (lineEnd < 0 ? head.size() : lineEnd) - start);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            // Names are stored in lower case, so every lookup has to use lower case too.
            m_request.headers.insert(line.first(colon).trimmed().toByteArray().toLower(),
                                     line.sliced(colon + 1).trimmed().toByteArray());
        }
        const QByteArray connection = m_request.headers.value("connection").toLower();
        // HTTP/1.1 keeps the connection unless told to close; other versions keep it only when
        // asked to.
        m_request.keepAlive = version == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";
        return true;
    }

    void endFlight(bool answered)
    {
        // Finishing, dropping and destroying all come through here; the flag makes sure that each
        // started request is ended just once in the server's count.
        if (!m_inFlight)
            return;
        m_inFlight = false;
        m_server->requestEnded(answered);
    }

    void handleRequest()
    {
        ++m_server->m_requestCount;
        m_inFlight = true;
        m_server->requestStarted();
        if (m_server->m_recordHeaders) {
            m_server->m_lastHeaders.insert(m_request.path, m_request.headers);
            m_server->m_lastQueries.insert(m_request.path, m_request.query);
        }
        RouteEntry* entry = m_server->findRoute(m_request.path);
        if (entry) {
            ++entry->hits;
            // A copy for this one answer: respond may change it without touching the table, and
            // later changes to the routes don't affect an answer under way.
            m_route = entry->route;
            if (m_route.respond)
                m_route.respond(m_request.path, m_request.headers, m_route);
        } else {
            m_route = Route{};
            m_route.status = 404;
            m_route.body = "not found\n";
            m_route.contentType = "text/plain";
        }
        // A slot on requestReceived may drop or even delete this connection, so both are checked
        // before going on.
        QPointer<Connection> alive(this);
        emit m_server->requestReceived(m_request.path);
        if (!alive || m_state == State::Closed)
            return;
        if (m_route.latencyMs > 0) {
            m_state = State::Delaying;
            // Falls back to the Qt timer if the precise one can't be started; both end in
            // onTimer().
            if (!m_delay->start(m_route.latencyMs))
                m_timer->start(m_route.latencyMs);
            return;
        }
        beginAnswer();
    }

    void beginAnswer()
    {
        const Behaviour behaviour = m_route.behaviour;
        // Nothing is sent and the request stays in flight until the connection ends.
        if (behaviour == Behaviour::Hang) {
            m_state = State::Hanging;
            return;
        }
        // The dates are compared as text, so a client must send back exactly the value it was
        // given.
        const bool notModified = !m_route.lastModified.isEmpty() &&
                                 m_request.headers.value("if-modified-since") == m_route.lastModified;
        if (notModified)
            m_route.status = 304;
        m_body = notModified         ? QByteArray()
                 : m_route.generator ? m_route.generator(m_request.path)
                                     : m_route.body;
        m_offset = 0;
        // HEAD sends no body but still announces the length that GET would have.
        m_limit = m_request.method == "HEAD" ? 0 : m_body.size();
        m_closeAfter = !m_request.keepAlive;

        m_head.resize(0);
        m_head.append("HTTP/1.1 ")
            .append(QByteArray::number(m_route.status))
            .append(' ')
            .append(reasonPhrase(m_route.status))
            .append("\r\nContent-Type: ")
            .append(m_route.contentType);
        if (!m_route.location.isEmpty())
            m_head.append("\r\nLocation: ").append(m_route.location);
        if (!m_route.lastModified.isEmpty())
            m_head.append("\r\nLast-Modified: ").append(m_route.lastModified);
        for (const auto& [name, value] : std::as_const(m_route.headers))
            m_head.append("\r\n").append(name).append(": ").append(value);

        qint64 announced = m_body.size();
        switch (behaviour) {
        case Behaviour::CloseMidBody:
            // A body of 1000 bytes is announced in full, but the connection closes after 500.
            m_limit = std::min<qint64>(m_limit, m_body.size() / 2);
            m_closeAfter = true;
            break;
        case Behaviour::LieLength:
            // Always at least one byte more than will be sent: a body of 4 bytes is announced as 5
            // or more, and the client sees the connection close too early.
            announced = std::max<qint64>(m_route.announcedLength, m_body.size() + 1);
            m_closeAfter = true;
            break;
        default:
            break;
        }
        if (behaviour == Behaviour::Endless)
            m_head.append("\r\nTransfer-Encoding: chunked");
        else
            m_head.append("\r\nContent-Length: ").append(QByteArray::number(announced));
        m_head.append(m_closeAfter ? "\r\nConnection: close\r\n\r\n" : "\r\nConnection: keep-alive\r\n\r\n");
        m_socket->write(m_head);

        // HEAD on an endless route goes to Sending instead, where a limit of 0 ends the answer
        // right after the head.
        if (behaviour == Behaviour::Endless && m_request.method != "HEAD") {
            m_state = State::Endless;
        } else if (behaviour == Behaviour::Trickle) {
            // The head is on its way already; the first part of the body follows one tick later.
            m_state = State::Trickling;
            m_timer->start(trickleTickMs);
            return;
        } else {
            m_state = State::Sending;
        }
        pump();
    }

    // Writes more of the answer while the socket's buffer is low; ends the answer when all is queued.
    void pump()
    {
        // Called by beginAnswer() and after each bytesWritten in whatever state, hence the checks.
        // An endless body is topped up here until the connection ends.
        if (m_state == State::Endless) {
            while (m_socket->bytesToWrite() < writeHighWater)
                m_socket->write(endlessChunk());
            return;
        }
        if (m_state != State::Sending)
            return;
        while (m_offset < m_limit && m_socket->bytesToWrite() < writeHighWater) {
            const qint64 n = std::min<qint64>(writeSlice, m_limit - m_offset);
            m_socket->write(m_body.constData() + m_offset, n);
            m_offset += n;
        }
        // Also true at once for an empty body, which thus needs no case of its own.
        if (m_offset >= m_limit)
            finishAnswer();
    }

    void onTimer()
    {
        if (m_state == State::Delaying) {
            beginAnswer();
        } else if (m_state == State::Trickling) {
            // 50 bytes per second make 5 per tick. Below 10 the division gives 0 and is raised to
            // 1, so the slowest real rate is 10 bytes per second.
            const qint64 perTick = std::max(1, m_route.trickleBytesPerSecond * trickleTickMs / 1000);
            const qint64 n = std::min<qint64>(perTick, m_limit - m_offset);
            m_socket->write(m_body.constData() + m_offset, n);
            m_offset += n;
            if (m_offset >= m_limit)
                finishAnswer();
            else
                m_timer->start(trickleTickMs);
        }
    }

    void finishAnswer()
    {
        m_body = QByteArray();
        // Refused requests were never counted as started, so they end without a signal or an
        // answer in the figures.
        if (m_inFlight) {
            endFlight(true);
            // A slot on answerFinished may delete this connection; no member may be touched before
            // the check.
            QPointer<Connection> alive(this);
            emit m_server->answerFinished(m_request.path);
            if (!alive)
                return;
        }
        if (m_closeAfter) {
            // With the state at Closed, drop() returns early when the socket disconnects, so
            // deletion has to be arranged here: at once if the socket is already unconnected,
            // otherwise when its signal comes.
            m_state = State::Closed;
            m_socket->disconnectFromHost(); // flushes what is queued, then closes
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                deleteLater();
            else
                connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
            return;
        }
        m_state = State::Idle;
        // Requests that arrived during the answer are waiting in m_in; no further readyRead may
        // come to start them.
        processInput();
    }

    // Answers input that can't be parsed, bypassing routes and counters. The method is reset
    // because m_request may still hold an earlier HEAD, and the connection closes since the start
    // of the next request is unknown.
    void refuse(int status)
    {
        m_route = Route{};
        m_route.status = status;
        m_request.method = "GET";
        m_request.keepAlive = false;
        beginAnswer();
    }

    struct Request {
        QByteArray method;
        QString path;
        QByteArray query; // after "?", as sent
        Headers headers;
        bool keepAlive = true;
    };

    HttpServer* m_server;
    QTcpSocket* m_socket;
    QTimer* m_timer;
    PreciseDelay* m_delay;
    State m_state = State::Idle;
    QByteArray m_in;
    QByteArray m_head;
    Request m_request;
    Route m_route;
    QByteArray m_body;
    qint64 m_offset = 0;
    // Number of body bytes to send, which may be less than the length announced in the head.
    qint64 m_limit = 0;
    bool m_closeAfter = false;
    bool m_inFlight = false;
};

HttpServer::HttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_clock.start();
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer()
{
    m_server->close();
    // Each destructor removes its connection from m_connections. Emptying the member first keeps
    // the set being walked unchanged, and deleting here happens while the server's members still
    // exist.
    const QSet<Connection*> open = std::exchange(m_connections, {});
    qDeleteAll(open);
}

bool HttpServer::listen(quint16 port)
{
    // Reachable from this machine only. With port 0 the system picks a free port, which port()
    // then returns.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const
{
    return m_server->serverPort();
}

QString HttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void HttpServer::setRoute(const QString& prefix, Route route)
{
    // Replaces an existing route of the same prefix and starts its hits at 0.
    m_routes.insert(prefix, RouteEntry{std::move(route), 0});
}

void HttpServer::setBody(const QString& prefix, const QByteArray& body, int status,
                         const QByteArray& contentType)
{
    Route route;
    route.status = status;
    route.body = body;
    route.contentType = contentType;
    setRoute(prefix, std::move(route));
}

void HttpServer::setGenerator(const QString& prefix, BodyGenerator generator, int status)
{
    Route route;
    route.status = status;
    route.generator = std::move(generator);
    setRoute(prefix, std::move(route));
}

void HttpServer::setRedirect(const QString& prefix, const QByteArray& location, int status)
{
    Route route;
    route.status = status;
    route.location = location;
    route.body = "moved\n";
    route.contentType = "text/plain";
    setRoute(prefix, std::move(route));
}

void HttpServer::setBehaviour(const QString& prefix, Behaviour behaviour)
{
    // Changes only the behaviour, keeping an existing route's content and hits; an unknown prefix
    // gets a default route.
    auto it = m_routes.find(prefix);
    if (it == m_routes.end())
        it = m_routes.insert(prefix, RouteEntry{});
    it->route.behaviour = behaviour;
}

void HttpServer::removeRoute(const QString& prefix)
{
    m_routes.remove(prefix);
}

void HttpServer::clearRoutes()
{
    m_routes.clear();
}

int HttpServer::openConnectionCount() const
{
    // Closed connections stay in the set until their deferred deletion, so its size alone would
    // count too many.
    return int(std::count_if(m_connections.cbegin(), m_connections.cend(),
                             [](const Connection* c) { return c->isOpen(); }));
}

int HttpServer::pendingAnswerCount() const
{
    return int(std::count_if(m_connections.cbegin(), m_connections.cend(),
                             [](const Connection* c) { return c->isAnswering(); }));
}

int HttpServer::routeHits(const QString& prefix) const
{
    const auto it = m_routes.constFind(prefix);
    return it == m_routes.cend() ? 0 : it->hits;
}

// Leaves the routes and the transfer figures alone; the latter have resetTransferStats().
void HttpServer::resetCounters()
{
    m_requestCount = 0;
    m_connectionCount = 0;
    m_lastHeaders.clear();
    m_lastQueries.clear();
    for (RouteEntry& entry : m_routes)
        entry.hits = 0;
}

QByteArray HttpServer::lastRequestHeader(const QString& path, const QByteArray& name) const
{
    // The path is the one without the query. The result is also empty if headers weren't being
    // recorded.
    const auto it = m_lastHeaders.constFind(path);
    return it == m_lastHeaders.cend() ? QByteArray() : it->value(name.toLower());
}

void HttpServer::closeAllConnections()
{
    const QSet<Connection*> open = m_connections;
    for (Connection* connection : open)
        connection->drop();
}

void HttpServer::resetTransferStats()
{
    m_stats = TransferStats{};
    // With nothing in flight the start of the idle gap is forgotten, so time before the reset
    // doesn't count. Requests still running stay in m_inFlight, as their end will be reported.
    m_idleSinceMs = m_inFlight == 0 ? -1 : m_idleSinceMs;
}

void HttpServer::requestStarted()
{
    const double now = clockMs();
    // A negative time means that no request has come since the reset. Later ones measure a gap
    // only if nothing was in flight: an end at 100 ms and a start at 150 ms give 50. Hence
    // m_inFlight is raised last.
    if (m_stats.firstRequestMs < 0)
        m_stats.firstRequestMs = now;
    else if (m_inFlight == 0 && m_idleSinceMs >= 0)
        m_stats.longestIdleMs = std::max(m_stats.longestIdleMs, now - m_idleSinceMs);
    m_stats.lastRequestMs = now;
    ++m_stats.requests;
    ++m_inFlight;
}

void HttpServer::requestEnded(bool answered)
{
    const double now = clockMs();
    if (answered) {
        ++m_stats.answers;
        m_stats.lastAnswerMs = now;
    }
    // An unanswered request also begins an idle gap when it was the last one in flight.
    if (--m_inFlight == 0)
        m_idleSinceMs = now;
}

// An exact match wins over folders, and inner folders over outer ones. "/tile/" thus serves
// "/tile/1", while a route "/tile" without the slash serves that one path. The pointer is good
// only until the table changes.
HttpServer::RouteEntry* HttpServer::findRoute(const QString& path)
{
    if (auto it = m_routes.find(path); it != m_routes.end())
        return &*it;
    // Folders from the innermost outwards: "/a/b/c" tries "/a/b/", "/a/", "/".
    for (qsizetype slash = path.lastIndexOf(u'/'); slash >= 0;
         slash = slash > 0 ? path.lastIndexOf(u'/', slash - 1) : -1) {
        if (auto it = m_routes.find(path.left(slash + 1)); it != m_routes.end())
            return &*it;
    }
    return nullptr;
}

void HttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connectionCount;
        // Sends small writes at once instead of holding them back to be merged, which would
        // distort the timing of answers.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_connections.insert(new Connection(this, socket));
    }
}
