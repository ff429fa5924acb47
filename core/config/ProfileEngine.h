#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

// Reading and rewriting a sectioned configuration file held as raw UTF-8 bytes. Lines end in LF, CR LF
// or CR alone. A line "[name]" opens a section that runs up to the next such line; "key=value" lines
// inside it carry settings, every other line is kept as it stands. Section and key names match
// case-insensitively, blanks around them ignored (a name that is not valid UTF-8 matches only its own
// bytes); for a key the first matching section, and in it the first matching key, wins. Every rewrite
// keeps all bytes it does not have to change, including each line's own line end; lines it adds end
// like the file's first line (LF for a file without line ends).
namespace profile {

// The key's value read as a decimal whole number: optional blanks, an optional sign, then the leading
// digits; text after them is ignored and values beyond the int range are clamped. A value with no
// leading digits reads as 0; a missing section or key, or an empty value, gives defaultValue.
int readInt(const QByteArray& file, const QByteArray& section, const QByteArray& key, int defaultValue);

// The key's value, blanks around it removed; nullopt for a missing section or key.
std::optional<QByteArray> readString(const QByteArray& file, const QByteArray& section,
                                     const QByteArray& key);

// Sets the key to value. An existing key keeps its line, its spelling and the blanks around "=", only
// the text after them is replaced. A missing key is added after the section's last non-blank line, a
// missing section is added with the key at the end of the file. Names are written as given.
QByteArray writeString(const QByteArray& file, const QByteArray& section, const QByteArray& key,
                       const QByteArray& value);

// Replaces all lines of the section up to its last non-blank line (blank lines that separate it from
// the next section stay) by lines, and removes later sections of the same name, so the file holds one
// section with exactly these lines; a missing section is added at the end of the file. The header
// then shows the name as given ("[ServerList]" becomes "[SERVERLIST]").
QByteArray writeSection(const QByteArray& file, const QByteArray& section, const QList<QByteArray>& lines);

// The section's lines as stored, without line ends, leaving out blank lines and comments (";"); the
// lines of a later section of the same name follow those of the first.
QList<QByteArray> readSection(const QByteArray& file, const QByteArray& section);

// Gives the section the lines `lines` in place of those readSection lists, changing only what differs:
// the lines both have at the start and at the end stay as they are, the lines between are replaced
// one by one (each keeps its line end), old lines left over are removed and new ones are added after
// the last line kept. Comments, blank lines and every other line keep their bytes. A missing section
// is added at the end of the file.
QByteArray editSectionLines(const QByteArray& file, const QByteArray& section,
                            const QList<QByteArray>& lines);

// Removes every section of that name: its header and all lines up to the next section.
QByteArray deleteSection(const QByteArray& file, const QByteArray& section);

// Whether a text can be written in that role and read back as the same thing: none may hold a line
// break or NUL, a key may not hold "=" nor begin with "[" or ";", a section line may not look like a
// section header.
enum class Role { SectionName, Key, Value, SectionLine };
bool canStore(Role role, const QByteArray& text);

} // namespace profile
