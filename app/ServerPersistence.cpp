#include "app/ErrorReports.h"
#include "app/Form1.h"
#include "app/IniFile.h"

#include <QListWidget>

// Start-up step: fills both lists from section SERVERLIST. A bad line raises a run-time error for the
// start-up error box; the lines before it stay loaded.
void Form1::LoadServerLists()
{
    List1->clear();
    List2->clear();
    StandardServers.clear();
    PreferredServers.clear();
    QStringList lines{QString()};
    Ini::IniReadSection(QString(), QStringLiteral("SERVERLIST"), lines);
    const int count = static_cast<int>(lines.size()) - 1;
    for (int k = 0; k < count; ++k) {
        const std::optional<ServerEntry> entry = parseServerLine(lines.at(k));
        if (const QString unused = unusedServerLineEntry(lines.at(k)); !unused.isEmpty())
            AddLogLine(unused);
        if (!entry)
            continue; // another kind
        if (entry->ListKind == 0) {
            StandardServers.append(*entry);
            List1->addItem(ServerListText(*entry));
        } else {
            PreferredServers.append(*entry);
            List2->addItem(ServerListText(*entry));
        }
    }
}

// One write of the file: a failed one leaves every stored server in place.
bool Form1::ServerLissteSave()
{
    QString text;
    if (!runWithRetry([&] { text = serverSectionText(StandardServers, PreferredServers); }))
        return false;
    if (text.isEmpty())
        return Ini::IniDeleteSection(QString(), QStringLiteral("ServerList"));
    return Ini::IniWriteSection(QString(), QStringLiteral("ServerList"), text);
}
