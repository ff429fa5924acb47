#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Access to the program's configuration file. Every operation returns what it leaves for the person at
// the program (a beep, an error box's text); the window library shows it. An empty file argument means
// IniPath. Text is UTF-8; a file with a byte-order mark keeps it, a UTF-16 file stays UTF-16. Every write
// replaces the file whole, and only when its content changes; a failed write leaves the file as it was. A
// file over 16 MiB counts as unreadable.
namespace Ini {

extern QString AppDir;  // the program's directory, ending in "/"
extern QString IniPath; // AppDir + executable base name + ".INI"

// Sets AppDir and IniPath from the path of the running executable.
void IniInitPath(const QString& executablePath);

// What an operation leaves for the person at the program: the beep of a refused argument or a missing
// file, or the text of the error box (critical icon, title errorTitle(), an OK button alone).
struct Notice {
    bool beep = false;
    QString error; // empty when the operation did not fail
    bool failed() const { return !error.isEmpty(); }
};

// An operation's result together with its notice.
template <class T> struct Reading {
    T value{};
    Notice notice;
};

QString errorTitle(); // "Fehler"

// The key's value as a whole number; 0 when the file, section or key is missing (with a beep for an
// empty argument or a missing file) and after a failure.
Reading<double> readNumber(const QString& file, const QString& section, const QString& key);

// The key's text (UTF-8), blanks around it removed; nullopt when the file, section or key is missing.
Reading<std::optional<QString>> readString(const QString& file, const QString& section, const QString& key);

// Sets one key, creating the section and the file when missing. The section name is stored upper-case.
Notice writeString(const QString& file, const QString& section, const QString& key, const QString& value);

// Replaces the section's lines by content (lines separated by NUL), creating the section and the file
// when missing; later sections of the same name go. The section name is stored upper-case.
Notice writeSection(const QString& file, const QString& section, const QString& content);

// The section's k lines followed by one empty element (upper bound k); the lines of a later section of
// the same name follow those of the first. Nullopt when the file or the section is missing, the
// section holds no lines or reading failed. The section is read whole, however long.
Reading<std::optional<QStringList>> readSection(const QString& file, const QString& section);

// Gives the section the lines that lines() makes of the lines it holds (as readSection reads them) at
// the moment of the write: when another program changes the file meanwhile, lines() runs again on what
// it holds then. No lines remove the section, as deleteSection does; otherwise as writeSection.
Notice rewriteSection(const QString& file, const QString& section,
                      const std::function<QStringList(const QStringList& stored)>& lines);

// Removes every section of that name: headers and lines.
Notice deleteSection(const QString& file, const QString& section);

} // namespace Ini
