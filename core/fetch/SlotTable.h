#pragma once

#include "core/fetch/RequestFile.h"
#include "core/servers/ServerList.h"

#include <QHash>
#include <QList>
#include <QSet>

struct MapTypeEntry {
    QString MapType;
    qint16 ServerCount = 0;
};

// Slot i (1..n) is one server in use; entry 0 of both tables belongs to nothing.
struct SlotTables {
    QList<ServerEntry> SlotTable;
    QList<MapTypeEntry> MapTypeTable;
};

// Preferred servers first, then (unless preferredOnly) the standard servers, each URL ending in "/".
SlotTables buildSlotTables(const QList<ServerEntry>& preferred, const QList<ServerEntry>& standard,
                           bool preferredOnly);

// The map types the lists would serve after a rebuild with the same lists and switch.
QSet<QString> mapTypesInUse(const QList<ServerEntry>& preferred, const QList<ServerEntry>& standard,
                            bool preferredOnly);

// Base URL (a "/" appended when missing) + zoom/x/y.png, joined as they stand.
QString tileUrl(const QString& baseUrl, const TileJob& job);
