#pragma once

#include <QString>
#include <QStringList>

// Access to the program's configuration file. Every operation reports its own failures in a message
// box and returns; an empty file argument means IniPath. Text is stored as Latin-1
// (characters outside it become "?"). Every write replaces the file whole, and only when its content
// changes.
namespace Ini {

extern QString AppDir;  // the program's directory, ending in "/"
extern QString IniPath; // AppDir + executable base name + ".INI"

// Sets AppDir and IniPath from the path of the running executable.
void IniInitPath(const QString& executablePath);

// The key's value as a whole number; 0 when the file, section or key is missing.
double IniReadNumber(const QString& file, const QString& section, const QString& key);

// Sets one key, creating the section and the file when missing. The section name is stored upper-case.
void IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value);

// Replaces the section's lines by content (lines separated by NUL), creating the section and the file
// when missing. The section name is stored upper-case.
void IniWriteSection(const QString& file, const QString& section, const QString& content);

// Fills lines with the section's k lines followed by one empty element (upper bound k). Leaves lines
// untouched when the file or the section is missing or the section holds no lines. At most 32767
// characters of section text are read; a line cut off by that limit is dropped.
void IniReadSection(const QString& file, const QString& section, QStringList& lines);

// Removes the section's header and all its lines.
void IniDeleteSection(const QString& file, const QString& section);

} // namespace Ini
