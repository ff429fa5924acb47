#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Access to the program's configuration file. Every operation reports its own failures in a message
// box and returns; an empty file argument means IniPath. Text is UTF-8; a file with a byte-order mark
// keeps it, a UTF-16 file stays UTF-16. Every write replaces the file whole, and only when its content
// changes; a failed write leaves the file as it was. A file over 16 MiB counts as unreadable.
namespace Ini {

extern QString AppDir;  // the program's directory, ending in "/"
extern QString IniPath; // AppDir + executable base name + ".INI"

// Sets AppDir and IniPath from the path of the running executable.
void IniInitPath(const QString& executablePath);

// The key's value as a whole number; 0 when the file, section or key is missing.
double IniReadNumber(const QString& file, const QString& section, const QString& key);

// The key's text (UTF-8), blanks around it removed; nullopt when the file, section or key is missing.
std::optional<QString> IniReadString(const QString& file, const QString& section, const QString& key);

// Sets one key, creating the section and the file when missing. The section name is stored upper-case.
void IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value);

// Replaces the section's lines by content (lines separated by NUL), creating the section and the file
// when missing; later sections of the same name go. The section name is stored upper-case. False when
// the file could not be written (after the error box).
bool IniWriteSection(const QString& file, const QString& section, const QString& content);

// Fills lines with the section's k lines followed by one empty element (upper bound k); the lines of a
// later section of the same name follow those of the first. Leaves lines untouched when the file or
// the section is missing or the section holds no lines. The section is read whole, however long.
void IniReadSection(const QString& file, const QString& section, QStringList& lines);

// Gives the section the lines that lines() makes of the lines it holds (as IniReadSection reads them)
// at the moment of the write: when another program changes the file meanwhile, lines() runs again on
// what it holds then. No lines remove the section, as IniDeleteSection does; otherwise as
// IniWriteSection. False when the file could not be written (after the error box).
bool IniRewriteSection(const QString& file, const QString& section,
                       const std::function<QStringList(const QStringList& stored)>& lines);

// Removes every section of that name: headers and lines. False when the file could not be written
// (after the error box).
bool IniDeleteSection(const QString& file, const QString& section);

} // namespace Ini
