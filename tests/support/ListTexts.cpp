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
