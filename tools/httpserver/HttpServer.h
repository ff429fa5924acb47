#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <utility>

class QTcpServer;

// A small HTTP/1.1 server on 127.0.0.1 for tests, the sample tile server and the benchmarks. It runs
// in the caller's event loop, keeps connections alive and answers each path from the route whose
// prefix matches it; paths without a route get 404.
//
// A route prefix is either a whole path ("/tile.png") or a folder ending in '/' ("/tiles/"), which
// covers every path below it. The most specific prefix wins; the query string plays no part.
class HttpServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpServer)

public:
    using BodyGenerator = std::function<QByteArray(const QString& path)>;
    using Headers = QHash<QByteArray, QByteArray>; // names in lower case

    enum class Behaviour {
        Normal,       // status, headers and the whole body
        Hang,         // read the request, never answer
        CloseMidBody, // announce the whole body, send half of it, close
        LieLength,    // announce announcedLength bytes, send the body, close
        Trickle,      // send the body at trickleBytesPerSecond
        Endless,      // chunked body that never ends
    };

    struct Route {
        int status = 200;
        QByteArray body;
        BodyGenerator generator; // when set, used instead of body
        QByteArray contentType = "application/octet-stream";
        QByteArray location; // sent as Location when not empty (use with status 301/302)
        int latencyMs = 0;   // delay before the answer starts
        Behaviour behaviour = Behaviour::Normal;
        qint64 announcedLength = 0; // for LieLength
        int trickleBytesPerSecond = 1024;
        // Sent as Last-Modified when not empty; a request whose If-Modified-Since is exactly this
        // text gets 304 Not Modified without a body.
        QByteArray lastModified;
        // Further headers of the answer, sent as they stand.
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Called for each request that reaches the route, with its path and headers: may change this
        // one answer (status, headers, body, behaviour, latency). The route itself stays as it is.
        std::function<void(const QString& path, const Headers& requestHeaders, Route& answer)> respond;
    };

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    // Listens on 127.0.0.1 on a port chosen by the system (or the given one). False on failure.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by path.
    QString url(const QString& path) const;

    void setRoute(const QString& prefix, Route route);
    void setBody(const QString& prefix, const QByteArray& body, int status = 200,
                 const QByteArray& contentType = "application/octet-stream");
    void setGenerator(const QString& prefix, BodyGenerator generator, int status = 200);
    void setRedirect(const QString& prefix, const QByteArray& location, int status = 302);
    void setBehaviour(const QString& prefix, Behaviour behaviour);
    void removeRoute(const QString& prefix);
    void clearRoutes();

    // Requests received and connections accepted since the start (or resetCounters).
    int requestCount() const { return m_requestCount; }
    int connectionCount() const { return m_connectionCount; }
    int openConnectionCount() const;
    // Open connections with an answer not yet fully sent (delayed, hanging, trickling, endless ...).
    int pendingAnswerCount() const;
    // Requests answered from the route of prefix (exact prefix as given to setRoute).
    int routeHits(const QString& prefix) const;
    void resetCounters();

    // Headers of the last request for path (without query), while recording is on (the default).
    // A long-running server switches recording off so that memory stays flat.
    void setRecordHeaders(bool on) { m_recordHeaders = on; }
    Headers lastRequestHeaders(const QString& path) const { return m_lastHeaders.value(path); }
    QByteArray lastRequestHeader(const QString& path, const QByteArray& name) const;
    // Query string (after "?", as sent) of the last request for path, while recording is on.
    QByteArray lastRequestQuery(const QString& path) const { return m_lastQueries.value(path); }

    // Drops every open connection at once.
    void closeAllConnections();

    // Timing of the traffic since the start (or resetTransferStats), in milliseconds on the server's
    // own monotonic clock. A request is in flight from the arrival of its head until its answer is
    // queued whole, or its connection goes.
    struct TransferStats {
        qint64 requests = 0;
        qint64 answers = 0;         // answers queued whole
        double firstRequestMs = -1; // -1 until a request arrived
        double lastRequestMs = -1;
        double lastAnswerMs = -1;
        double longestIdleMs = 0; // longest time with no request in flight between two requests
    };
    TransferStats transferStats() const { return m_stats; }
    void resetTransferStats();
    int requestsInFlight() const { return m_inFlight; }
    double clockMs() const { return m_clock.nsecsElapsed() / 1e6; }

signals:
    // A complete request head for path arrived (before any latency or answer).
    void requestReceived(const QString& path);
    // The answer to a request for path is queued whole (the socket sends it on).
    void answerFinished(const QString& path);

private:
    class Connection;
    friend class Connection;

    struct RouteEntry {
        Route route;
        int hits = 0;
    };

    RouteEntry* findRoute(const QString& path);
    void onNewConnection();
    void requestStarted();
    void requestEnded(bool answered);

    QTcpServer* m_server;
    QHash<QString, RouteEntry> m_routes;
    QHash<QString, Headers> m_lastHeaders;
    QHash<QString, QByteArray> m_lastQueries;
    QSet<Connection*> m_connections; // every live connection, open or flushing its last answer
    int m_requestCount = 0;
    int m_connectionCount = 0;
    bool m_recordHeaders = true;
    QElapsedTimer m_clock;
    TransferStats m_stats;
    int m_inFlight = 0;
    double m_idleSinceMs = -1;
};
