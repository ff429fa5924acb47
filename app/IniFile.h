#pragma once

#include "core/config/Ini.h"

#include <QString>
#include <QStringList>
#include <optional>

// The configuration operations as the program calls them: each one runs the core's operation under the
// busy pointer (IniDeleteSection leaves the pointer alone) and shows what it left, the beep or the
// error box, then returns. An empty file argument means IniPath.
namespace Ini {

// The key's value as a whole number; 0 when the file, section or key is missing.
double IniReadNumber(const QString& file, const QString& section, const QString& key);

// The key's text, blanks around it removed; nullopt when the file, section or key is missing.
std::optional<QString> IniReadString(const QString& file, const QString& section, const QString& key);

// Sets one key, creating the section and the file when missing.
void IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value);

// Replaces the section's lines by content (lines separated by NUL). False when the file could not be
// written (after the error box).
bool IniWriteSection(const QString& file, const QString& section, const QString& content);

// Fills lines with the section's k lines followed by one empty element; leaves lines untouched when the
// file or the section is missing or the section holds no lines.
void IniReadSection(const QString& file, const QString& section, QStringList& lines);

// Gives the section the lines that lines() makes of the lines it holds at the moment of the write.
// False when the file could not be written (after the error box).
bool IniRewriteSection(const QString& file, const QString& section,
                       const std::function<QStringList(const QStringList& stored)>& lines);

// Removes every section of that name. False when the file could not be written (after the error box).
bool IniDeleteSection(const QString& file, const QString& section);

} // namespace Ini
