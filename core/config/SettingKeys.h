#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The keys of section SETTINGS a caller may set, and the values the window allows for them: the
// seconds of the two combo boxes, the states of the two check boxes, the retries of a transient
// failure, and a contact for the User-Agent.
namespace SettingKeys {

const QString section = QStringLiteral("SETTINGS");

// The keys as the program writes them.
QStringList names();
// The key as the program writes it for a name in any case; empty for a key the program does not know.
QString canonicalName(const QString& name);
// Why value cannot be stored under the key (canonical), as one German sentence; empty when it can.
QString valueRefusal(const QString& key, const QString& value);

// The keys whose stored value differs between two texts of the file (a key that came or went
// included), in the order of names().
QStringList changedKeys(const QByteArray& before, const QByteArray& after);

// The seconds stored under STime or TimeEnd as the window reads them: 1 to 60, else fallback.
int storedSeconds(int stored, int fallback);

} // namespace SettingKeys
