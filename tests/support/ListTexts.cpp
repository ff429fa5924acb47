/*
 * Turns widgets, server entries and ini content into plain values that tests can compare.
 */
#include "support/ListTexts.h"

#include <QComboBox>
#include <QListWidget>

QStringList comboItems(const QComboBox* combo)
{
    QStringList list;
    for (int k = 0; k < combo->count(); ++k)
        list << combo->itemText(k);
    return list;
}

QStringList listLines(const QListWidget* list)
{
    QStringList texts;
    for (int k = 0; k < list->count(); ++k)
        texts << list->item(k)->text();
    return texts;
}

QStringList displayTexts(const QList<ServerEntry>& servers)
{
    QStringList texts;
    for (const ServerEntry& entry : servers)
        texts << ServerListText(entry);
    return texts;
}

QByteArray serverSection(const QByteArray& ini)
{
    const QByteArray header = "[SERVERLIST]\n";
    const qsizetype start = ini.indexOf(header);
    if (start < 0)
        return {};
    const qsizetype body = start + header.size();
    // The search starts at the header's own line end, so an empty section is found too: in
    // "[SERVERLIST]\n[X]" body is 13, the match is at 12, and the length is 0.
    const qsizetype next = ini.indexOf("\n[", body - 1);
    return next < 0 ? ini.mid(body) : ini.mid(body, next + 1 - body);
}
