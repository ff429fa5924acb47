#pragma once

#include "core/storage/TileFreshness.h"

#include <QByteArray>
#include <QString>
#include <curl/curl.h>
#include <optional>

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
