/*
 * Turns two server lists into a table of slots and a table of distinct map types with their server
 * counts. Slots are gathered first, a second pass counts them by map type, and a third copies the
 * totals back, because a total is final only after the last slot is counted. Both functions apply
 * preferredOnly in the same way.
 */
#include "core/fetch/SlotTable.h"

#include "core/servers/ServerUrl.h"

SlotTables buildSlotTables(const QList<ServerEntry>& preferred, const QList<ServerEntry>& standard,
                           bool preferredOnly)
{
    SlotTables tables;
    tables.SlotTable.append(ServerEntry{});
    auto addSlots = [&](const QList<ServerEntry>& servers) {
        for (const ServerEntry& server : servers) {
            ServerEntry slot;
            // A template is kept unchanged, since a "/" at its end would become part of the
            // finished tile URL.
            const bool keep =
                server.Url.endsWith(u'/') || checkUrlTemplate(server.Url).form == UrlTemplateForm::Template;
            slot.Url = keep ? server.Url : server.Url + u'/';
            slot.MapType = server.MapType;
            slot.id = server.id;
            tables.SlotTable.append(slot);
        }
    };
    addSlots(preferred);
    if (!preferredOnly)
        addSlots(standard);

    tables.MapTypeTable.append(MapTypeEntry{});
    // Position of each map type in MapTypeTable: types A, B, A give A index 1 with count 2 and B
    // index 2 with count 1.
    QHash<QString, int> indexOf;
    for (int i = 1; i < tables.SlotTable.size(); ++i) {
        const QString& mapType = tables.SlotTable.at(i).MapType;
        auto it = indexOf.constFind(mapType);
        if (it != indexOf.constEnd()) {
            ++tables.MapTypeTable[*it].ServerCount;
        } else {
            indexOf.insert(mapType, tables.MapTypeTable.size());
            tables.MapTypeTable.append(MapTypeEntry{mapType, 1});
        }
    }
    for (int i = 1; i < tables.SlotTable.size(); ++i)
        tables.SlotTable[i].ServerCount =
            tables.MapTypeTable.at(indexOf.value(tables.SlotTable.at(i).MapType)).ServerCount;
    return tables;
}

QSet<QString> mapTypesInUse(const QList<ServerEntry>& preferred, const QList<ServerEntry>& standard,
                            bool preferredOnly)
{
    QSet<QString> mapTypes;
    for (const ServerEntry& server : preferred)
        mapTypes.insert(server.MapType);
    if (!preferredOnly) {
        for (const ServerEntry& server : standard)
            mapTypes.insert(server.MapType);
    }
    return mapTypes;
}
