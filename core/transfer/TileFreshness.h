#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>

// Asking a server for a tile only when it differs from the stored one.

// The modification time of the tile file, in whole seconds since the epoch; nullopt when no regular
// file is there (a symbolic link is no stored tile).
std::optional<qint64> storedTileTime(const QString& file);

// storedTileTime() for the tiles of one list, without a file lookup for each tile of a folder that
// was missing when the list first asked about it: every file there is this run's own. A new list
// starts with clear().
class StoredTileTimes {
public:
    // folder is the tile file's folder, with or without its final slash.
    std::optional<qint64> timeOf(const QString& folder, const QString& file);
    void clear();

private:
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
