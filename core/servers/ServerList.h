#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A new identity for a server entry, unique for the run.
quint32 nextServerId();

// One tile server. ServerCount is used only in the scheduler's slot table. Id tells entries apart for
// the run: a copy (a moved entry, a slot) keeps it, a newly read or added entry gets its own; it is
// neither stored nor shown.
struct ServerEntry {
    QString Url;
    qint16 ListKind = 0; // 0 standard list, 1 preferred list
    qint16 Reserved = 0; // stored and carried along, never interpreted
    QString MapType;
    qint16 ServerCount = 0;
    quint32 id = nextServerId();
};

// Display text of an entry in List1 / List2: map type, two tabs, URL (a password shown as "***").
QString ServerListText(const ServerEntry& entry);

// Stored line "ListKind|Reserved|Url|MapType|".
QString storedServerLine(const ServerEntry& entry);

// Reads one stored line. Returns nothing for a line of another kind than 0 or 1; throws RuntimeError
// for a kind that is no 16-bit number, or a line of kind 0/1 with fewer than four fields or a bad
// second field.
std::optional<ServerEntry> parseServerLine(const QString& line);

// Why a stored line that reads without error can never serve a tile, as a log entry; empty for a
// line that can. Such a line is left out of the lists (another kind) or loaded but never matched (a
// map type holding blanks, which request lines cannot have).
QString unusedServerLineEntry(const QString& line);
// The reason of that entry alone; empty for a line that can serve a tile.
QString unusedServerLineReason(const QString& line);

// Section text of both lists, lines separated by NUL, standard entries first; empty when both are.
QString serverSectionText(const QList<ServerEntry>& standard, const QList<ServerEntry>& preferred);

// Reads a 16-bit signed decimal number, blanks around it allowed; throws RuntimeError otherwise.
qint16 readInt16(const QString& text);

// True when a value can be stored in a server line intact (no "|", NUL, CR or LF).
bool isStorableServerValue(const QString& value);
