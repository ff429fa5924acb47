#include "app/ErrorReports.h"
#include "app/Form1.h"
#include "core/config/Ini.h"
#include "core/config/IniEncoding.h"
#include "core/config/IniFile.h"

#include <QListWidget>

namespace {

// The readable server lines the INI holds now, in the form the window writes them.
QStringList storedLinesInIni()
{
    const IniFile::State state = IniFile::readState(Ini::IniPath);
    const ServerLines read = readServerLines(serverSectionLines(profile::decodeFile(state.bytes).text));
    return storedServerLines(read.standard, read.preferred);
}

} // namespace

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
    m_serverPanel.storedLines = storedServerLines(StandardServers, PreferredServers);
}

// Both lists in the list boxes, in place of what they showed.
void Form1::showServerLists(const ServerLines& lists)
{
    StandardServers = lists.standard;
    PreferredServers = lists.preferred;
    for (auto [box, servers] : {std::pair{List1, &StandardServers}, std::pair{List2, &PreferredServers}}) {
        box->clear();
        for (const ServerEntry& entry : *servers)
            box->addItem(ServerListText(entry));
    }
}

// One write of the file: a failed one leaves every stored server in place. Server lines another
// program changed since the window last read or wrote them are kept, and the window's own change is
// made to them.
bool Form1::ServerLissteSave()
{
    QString text;
    if (!runWithRetry([&] {
            const QStringList theirs = storedLinesInIni();
            if (theirs != m_serverPanel.storedLines) {
                const QStringList merged = mergeServerLines(
                    m_serverPanel.storedLines, storedServerLines(StandardServers, PreferredServers), theirs);
                showServerLists(adoptServerLines(merged, StandardServers, PreferredServers));
            }
            text = serverSectionText(StandardServers, PreferredServers);
        }))
        return false;
    const bool written = text.isEmpty() ? Ini::IniDeleteSection(QString(), QStringLiteral("ServerList"))
                                        : Ini::IniWriteSection(QString(), QStringLiteral("ServerList"), text);
    if (written)
        m_serverPanel.storedLines = storedServerLines(StandardServers, PreferredServers);
    return written;
}
