#include "app/ErrorReports.h"
#include "app/Form1.h"
#include "app/IniFile.h"

#include <QListWidget>
#include <algorithm>

// Start-up step: fills both lists from section SERVERLIST. A bad line raises a run-time error for the
// start-up error box; the lines before it stay loaded.
void Form1::LoadServerLists(qsizetype* linesLogged)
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
        const QString unused = unusedServerLineEntry(lines.at(k));
        if (!unused.isEmpty() && (!linesLogged || k >= *linesLogged))
            AddLogLine(unused);
        if (linesLogged)
            *linesLogged = std::max(*linesLogged, qsizetype(k) + 1);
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
// made to them, also when that happens just before the write.
bool Form1::ServerLissteSave()
{
    QStringList ours;
    if (!runWithRetry([&] { ours = storedServerLines(StandardServers, PreferredServers); }))
        return false;
    QStringList written;
    bool merged = false;
    const bool saved =
        Ini::IniRewriteSection(QString(), QStringLiteral("ServerList"), [&](const QStringList& stored) {
            const ServerLines read = readServerLines(stored);
            const QStringList theirs = storedServerLines(read.standard, read.preferred);
            merged = theirs != m_serverPanel.storedLines;
            if (!merged) {
                written = ours;
            } else { // grouped as the window writes them, standard lines first
                const ServerLines both =
                    readServerLines(mergeServerLines(m_serverPanel.storedLines, ours, theirs));
                written = storedServerLines(both.standard, both.preferred);
            }
            return written;
        });
    if (!saved)
        return false;
    if (merged)
        showServerLists(adoptServerLines(written, StandardServers, PreferredServers));
    m_serverPanel.storedLines = storedServerLines(StandardServers, PreferredServers);
    return true;
}
