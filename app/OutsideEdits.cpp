#include "app/Form1.h"
#include "core/config/Ini.h"
#include "core/config/IniEncoding.h"
#include "core/config/IniFileEdit.h"
#include "core/config/ProfileEngine.h"
#include "core/config/SettingKeys.h"
#include "core/errors/RuntimeError.h"

#include <QCheckBox>
#include <QComboBox>

namespace {

int storedNumber(const QByteArray& text, const QString& key)
{
    return profile::readInt(text, SettingKeys::section.toUtf8(), key.toUtf8(), 0);
}

// The check state a stored 0, 1 or 2 stands for; nothing for any other value, which start-up refuses.
std::optional<Qt::CheckState> checkStateOf(int stored)
{
    switch (stored) {
    case 0:
        return Qt::Unchecked;
    case 1:
        return Qt::Checked;
    case 2:
        return Qt::PartiallyChecked;
    default:
        return std::nullopt;
    }
}

} // namespace

// Takes up what another program changed in the INI since the window last looked: the server lists
// (the slot table is rebuilt as after an edit in the window) and the settings the window shows or
// uses. A look costs one stat of the file while it is unchanged. True when the slot table must be
// rebuilt.
bool Form1::takeUpOutsideIniChange()
{
    const RequestFileStamp stamp = requestFileStamp(Ini::IniPath);
    if (m_serverPanel.iniSeen && stamp == m_serverPanel.iniStamp)
        return false;
    QByteArray text;
    try {
        text = profile::decodeFile(IniFileEdit::readState(Ini::IniPath).bytes).text;
    } catch (...) {
        return false; // looked at again at the next pass
    }
    m_serverPanel.iniStamp = stamp;
    const QByteArray seenText = std::exchange(m_serverPanel.iniText, text);
    if (!std::exchange(m_serverPanel.iniSeen, true))
        return false; // the state start-up read

    bool rebuild = false;
    const QStringList sectionLines = serverSectionLines(text);
    const ServerLines read = readServerLines(sectionLines);
    const QStringList theirs = storedServerLines(read.standard, read.preferred);
    if (theirs != m_serverPanel.storedLines) {
        for (const QString& line : read.unreadable)
            AddLogLine(QStringLiteral("Server-Zeile nicht lesbar: ") + line);
        for (const QString& line : sectionLines) {
            if (const QString unused = unusedServerLineEntry(line);
                !read.unreadable.contains(line) && !unused.isEmpty())
                AddLogLine(unused);
        }
        showServerLists(adoptServerLines(theirs, StandardServers, PreferredServers));
        m_serverPanel.storedLines = theirs;
        AddLogLine(QStringLiteral("Serverliste in der INI-Datei geändert: %1 Standard, %2 Bevorzugte Server")
                       .arg(StandardServers.size())
                       .arg(PreferredServers.size()));
        rebuild = true;
    }

    const QStringList keys = SettingKeys::changedKeys(seenText, text);
    if (keys.contains(u"STime"))
        Combo1->setCurrentIndex(SettingKeys::storedSeconds(storedNumber(text, QStringLiteral("STime")), 4) -
                                1);
    if (keys.contains(u"TimeEnd")) {
        const int delay = SettingKeys::storedSeconds(storedNumber(text, QStringLiteral("TimeEnd")), 20);
        Combo2->setCurrentIndex(delay - 1);
        ExitDelay = static_cast<qint16>(delay);
    }
    // The boxes' own handlers apply a state as a click does; the value they store is the one found.
    if (const auto state = checkStateOf(storedNumber(text, QStringLiteral("ProEnd")));
        keys.contains(u"ProEnd") && state)
        Check1->setCheckState(*state);
    if (const auto state = checkStateOf(storedNumber(text, QStringLiteral("TopServer")));
        keys.contains(u"TopServer") && state && *state != Check1_BServer->checkState()) {
        Check1_BServer->setCheckState(*state);
        rebuild = true;
    }
    if (keys.contains(u"Wiederholungen") || keys.contains(u"Kontakt"))
        applyTransferSettings();
    return rebuild && MapTypeTableExists;
}
