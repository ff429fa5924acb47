#pragma once

#include "core/fetch/RequestFile.h"
#include "core/fetch/TileUrl.h"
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

// Preferred servers first, then (unless preferredOnly) the standard servers, each URL ending in "/"
// unless it is a template.
SlotTables buildSlotTables(const QList<ServerEntry>& preferred, const QList<ServerEntry>& standard,
                           bool preferredOnly);

// The map types the lists would serve after a rebuild with the same lists and switch.
QSet<QString> mapTypesInUse(const QList<ServerEntry>& preferred, const QList<ServerEntry>& standard,
                            bool preferredOnly);
