#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>

// Asking a server for a tile only when it differs from the stored one.

// The modification time of the tile file, in whole seconds since the epoch; nullopt when no regular
// file is there (a symbolic link is no stored tile).
std::optional<qint64> storedTileTime(const QString& file);

// What an HTTP answer says about keeping its tile: until when it is fresh, and its entity tag. Kept
// with the tile file as extended attributes.
struct TileValidity {
    std::optional<qint64> freshUntil; // seconds since the epoch; nullopt: the server is asked each time
    QByteArray etag;                  // as sent, quotes included; empty: none
    bool operator==(const TileValidity&) const = default;
};

// The validity of an answer from its Cache-Control, Expires, Date, Age and ETag values (null for a
// header not sent), received at now. max-age wins over Expires, which is read relative to Date; no-cache,
// no-store, max-age=0 and any value that cannot be read leave no fresh-until. no-store keeps no ETag,
// nor is an ETag kept that safeEtag() refuses.
TileValidity answerValidity(const char* cacheControl, const char* expires, const char* date, const char* age,
                            const char* etag, qint64 now);

// An ETag that may travel in a header: not empty, at most 1024 bytes, no control bytes.
bool safeEtag(QByteArrayView etag);

// Sets the validity's attributes on an open tile file; those it lacks are removed. A file system
// without extended attributes is left as it is.
void keepValidity(int fd, const TileValidity& validity);
// The same for the tile file at path, such as one the server answered 304 for; its ETag stays unless
// validity carries a new one.
void updateValidity(const QString& file, const TileValidity& validity);
// The kept validity of a tile file; empty without one (or without extended attributes).
TileValidity keptValidity(const QString& file);

// How a stored tile is asked for: only if changed after modifiedSince, or, with an ETag, only if it
// no longer matches it.
struct TileCondition {
    std::optional<qint64> modifiedSince; // seconds since the epoch
    QByteArray etag;                     // sent as If-None-Match instead, when safeEtag()
    bool operator==(const TileCondition&) const = default;
};

// storedTileTime() for the tiles of one list, without a file lookup for each tile of a folder that
// was missing when the list first asked about it: every file there is this run's own. A new list
// starts with clear().
class StoredTileTimes {
public:
    // folder is the tile file's folder, with or without its final slash.
    std::optional<qint64> timeOf(const QString& folder, const QString& file);
    // The condition for asking for the tile: its kept ETag, else its time; empty without a tile.
    TileCondition conditionOf(const QString& folder, const QString& file);
    // The tile is a regular file whose kept fresh-until lies after now: it is not asked for at all.
    bool isFresh(const QString& folder, const QString& file, qint64 now);
    void clear();

private:
    bool folderMissing(const QString& folder);
    QSet<QString> m_foldersSeen;    // there when first asked about
    QSet<QString> m_foldersMissing; // missing when first asked about
};

// http:// and https:// URLs (any case) may carry a condition; others, such as FTP, never do.
bool asksConditionally(const QString& url);

// The time as HTTP writes it, "Sun, 06 Nov 1994 08:49:37 GMT", whatever the locale; empty for
// a time whose year has not four digits.
QByteArray httpDate(qint64 secondsSinceEpoch);

// The seconds since the epoch of an HTTP date such as a Last-Modified value, in any of the forms
// libcurl reads; nullopt for one it cannot read. The fixed form above is read directly.
std::optional<qint64> parseHttpDate(const char* text);

// A Retry-After value, delay-seconds or an HTTP date, as seconds from now (never negative); nullopt
// for one that cannot be read.
std::optional<qint64> retryAfterSeconds(const char* value, qint64 now);
