#pragma once

#include "core/servers/ServerList.h"

#include <QByteArray>
#include <QStringList>

class QComboBox;
class QListWidget;

// Texts of a combo box's items, of a list box's lines and of server entries as the lists show them.
QStringList comboItems(const QComboBox* combo);
QStringList listLines(const QListWidget* list);
QStringList displayTexts(const QList<ServerEntry>& servers);

// The lines of section SERVERLIST of an INI's content as stored; null when it holds no such section.
QByteArray serverSection(const QByteArray& ini);
