#pragma once

#include "core/servers/ServerList.h"

#include <QList>

class QListWidget;
class QWidget;

// What the add-server dialog may reach of the main window: the two server lists with their list
// boxes, and saving them.
class ServerListEditor {
public:
    enum class Kind { Standard, Preferred };

    virtual QList<ServerEntry>& servers(Kind kind) = 0;
    virtual QListWidget* listBox(Kind kind) = 0;
    // Saves both lists whole; false when that failed.
    virtual bool saveServerLists() = 0;
    // The window the dialog is centred on.
    virtual QWidget* centreWindow() = 0;

protected:
    ServerListEditor() = default;
    ~ServerListEditor() = default;
    ServerListEditor(const ServerListEditor&) = default;
    ServerListEditor& operator=(const ServerListEditor&) = default;
};
