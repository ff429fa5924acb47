#pragma once

#include "core/storage/TileFreshness.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

// An invisible control that fetches one URL into memory. Assigning a non-empty URL to HTML starts
// the transfer and returns at once; the outcome arrives later through the event loop as exactly one
// HTMLComplete (the whole body, byte for byte), HTMLNotModified (the server's 304 to the transfer's
// condition) or HTMLError. Assigning a new URL while a transfer runs abandons it and starts the new
// one. Destroying the control, or abandon(), ends the running transfer at once and no event of it
// follows.
class Download final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Download)

public:
    explicit Download(QObject* parent = nullptr);
    ~Download() override;

    // Write-only property HTML: the URL to fetch. An empty value starts nothing.
    void setHTML(const QString& url);
    // Time-out of the transfers started from now on, every wait for a server's reply included; 0
    // (the default) sets none.
    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }
    // Condition of the transfers started from now on: an HTTP(S) server is asked for the resource only
    // if it no longer matches the ETag, or, without one, if it changed after the time. An empty
    // condition (the default) asks always.
    void setCondition(const TileCondition& condition) { m_condition = condition; }
    // The transfers started from now on run on the engine's lane for this key (a server entry), so
    // a server that holds its lane holds no other server's transfers; 0 (the default) picks the lane
    // of the URL's server.
    void setLaneKey(quint64 key) { m_laneKey = key; }
    // The URL last assigned (for diagnostics; the property itself is write-only).
    const QString& url() const { return m_url; }

    QString tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }

    // The body of the last completed transfer.
    const QByteArray& data() const { return m_data; }
    // Its Last-Modified, when an HTTP server sent one.
    std::optional<qint64> lastModified() const { return m_lastModified; }
    // What the last HTTP answer, a tile or a 304, says about keeping the tile.
    const TileValidity& validity() const { return m_validity; }
    // The last transfer spoke HTTP(S).
    bool wasHttp() const { return m_http; }
    // The HTTP status of the last answer; 0 when none (no answer, or not HTTP).
    int lastStatus() const { return m_lastStatus; }
    // The Retry-After of the last failed answer, in seconds from its arrival.
    std::optional<qint64> retryAfterSeconds() const { return m_retryAfterSeconds; }
    bool isRunning() const { return m_transfer != 0; }
    // Why the last transfer failed (libcurl's message or the HTTP status), for diagnostics.
    const QString& lastError() const { return m_lastError; }
    // The same in the list of failed lines' words ("HTTP 404", "Verbindung abgelehnt").
    const QString& failureReason() const { return m_failureReason; }
    // How the last transfer failed, where its handling differs: libcurl ended it for its time-out,
    // it never asked the server since no descriptor was free for a socket, the server asked for a
    // pause, or the failure is worth a retry on the same server (see FailureKind).
    enum class Failure { None, Error, Transient, PauseAsked, TimedOut, NoSocket };
    Failure lastFailure() const { return m_lastFailure; }

    // For a time-out handled while the transfer's answer may already wait in its socket (the event
    // loop was held): takes up what has arrived. True when the transfer has ended; its HTMLComplete
    // or HTMLError then follows through the event loop.
    bool answerArrived();

    void abandon();
    // Abandons the running transfer and forgets everything set or received: as newly made.
    void reset();

signals:
    void HTMLComplete(const QByteArray& data);
    void HTMLError();
    void HTMLNotModified();

private:
    QString m_url;
    QString m_tag;
    QByteArray m_data;
    QString m_lastError;
    QString m_failureReason;
    Failure m_lastFailure = Failure::None;
    int m_timeoutMs = 0;
    TileCondition m_condition;
    std::optional<qint64> m_lastModified;
    TileValidity m_validity;
    bool m_http = false;
    int m_lastStatus = 0;
    std::optional<qint64> m_retryAfterSeconds;
    quint64 m_transfer = 0;
    quint64 m_laneKey = 0;
};
