/*
 * Splits raw file bytes into lines, finds sections and keys among them and joins the lines back
 * into bytes. Each line carries its own end, so splitting and joining without a change gives back
 * the input byte for byte. Nothing is remembered between calls: each read or rewrite splits the
 * text it is given anew, and a rewrite returns new text for the caller to store. Reading and
 * writing a key share findSection and keyEquals, so a write changes the very line a read would
 * find. Sections are held as list indexes, which go stale once lines before them are added or
 * removed.
 */
#include "core/config/ProfileEngine.h"

#include <QString>
#include <QStringDecoder>
#include <climits>
#include <optional>

namespace profile {
namespace {

struct Line {
    QByteArray text; // without its line end
    QByteArray end;  // "\r\n", "\n", "\r", or empty for a last line without one
};

// An empty file gives no lines, and a line end at the very end of the file opens no further line.
// Only the last line can therefore have an empty end: "a\r\nb" gives "a" with CR LF and "b" with
// none.
QList<Line> splitLines(const QByteArray& file)
{
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < file.size()) {
        qsizetype textEnd = pos;
        while (textEnd < file.size() && file.at(textEnd) != '\n' && file.at(textEnd) != '\r')
            ++textEnd;
        qsizetype next = textEnd;
        // CR LF has to be taken as one end; as two it would add a blank line between each pair of
        // lines.
        if (next < file.size())
            next += file.mid(next, 2) == "\r\n" ? 2 : 1;
        lines.append({file.mid(pos, textEnd - pos), file.mid(textEnd, next - textEnd)});
        pos = next;
    }
    return lines;
}

QByteArray joinLines(const QList<Line>& lines)
{
    QByteArray file;
    for (const Line& line : lines)
        file += line.text + line.end;
    return file;
}

// The line end of the file's first line; LF for a file without one.
QByteArray lineEndOf(const QList<Line>& lines)
{
    if (!lines.isEmpty() && !lines.first().end.isEmpty())
        return lines.first().end;
    return QByteArrayLiteral("\n");
}

// Names in UTF-8 compare without case; a name that is not valid UTF-8 only matches itself.
bool sameName(const QByteArray& a, const QByteArray& b)
{
    const QByteArray left = a.trimmed();
    const QByteArray right = b.trimmed();
    if (left == right)
        return true;
    // Stateless makes a sequence cut off at the end of a name count as an error at once, instead
    // of being held back for the next call. Both names go through the one decoder, so a single
    // hasError covers both.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString leftText = decoder(left);
    const QString rightText = decoder(right);
    return !decoder.hasError() && leftText.compare(rightText, Qt::CaseInsensitive) == 0;
}

// The name runs to the last "]", so "[a]b] x" is the header of "a]b" and the text behind that
// bracket is ignored. "[]" is a header with an empty name, while "[a" is an ordinary line and does
// not end the section before it.
std::optional<QByteArray> sectionNameOf(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    if (!text.startsWith('['))
        return std::nullopt;
    const qsizetype close = text.lastIndexOf(']');
    if (close < 1)
        return std::nullopt;
    return text.mid(1, close - 1);
}

bool isBlank(const QByteArray& line)
{
    return line.trimmed().isEmpty();
}

bool isComment(const QByteArray& line)
{
    return line.trimmed().startsWith(';');
}

// Position of "=" when the line is a key line of that name, else -1.
qsizetype keyEquals(const QByteArray& line, const QByteArray& key)
{
    if (isComment(line))
        return -1;
    // The first "=" ends the name, so a value may hold more of them: "a=b=c" is key "a" with value
    // "b=c".
    const qsizetype equals = line.indexOf('=');
    if (equals < 0 || !sameName(line.left(equals), key))
        return -1;
    return equals;
}

// Lines [header, end) of one section; end is the next header or the end of the file.
struct Section {
    qsizetype header;
    qsizetype end;
};

// To go on after a match, pass its end as from. When the match has just been removed, pass its
// header instead, because the next lines have moved up to that index.
std::optional<Section> findSection(const QList<Line>& lines, const QByteArray& name, qsizetype from = 0)
{
    for (qsizetype i = from; i < lines.size(); ++i) {
        const auto found = sectionNameOf(lines.at(i).text);
        if (!found || !sameName(*found, name))
            continue;
        qsizetype end = i + 1;
        while (end < lines.size() && !sectionNameOf(lines.at(end).text))
            ++end;
        return Section{i, end};
    }
    return std::nullopt;
}

// One past the section's last non-blank line (just after the header when it has none).
qsizetype contentEnd(const QList<Line>& lines, const Section& section)
{
    qsizetype end = section.end;
    while (end > section.header + 1 && isBlank(lines.at(end - 1).text))
        --end;
    return end;
}

void insertLines(QList<Line>& lines, qsizetype pos, const QList<QByteArray>& texts, const QByteArray& end)
{
    if (texts.isEmpty())
        return;
    // The file's last line may lack an end and must get one first, or adding "b=2" after "a=1"
    // would give "a=1b=2".
    if (pos > 0 && lines.at(pos - 1).end.isEmpty())
        lines[pos - 1].end = end;
    for (const QByteArray& text : texts)
        lines.insert(pos++, Line{text, end});
}

int parseInt(const QByteArray& value)
{
    qsizetype pos = 0;
    bool negative = false;
    if (pos < value.size() && (value.at(pos) == '+' || value.at(pos) == '-'))
        negative = value.at(pos++) == '-';
    long long number = 0;
    for (; pos < value.size() && value.at(pos) >= '0' && value.at(pos) <= '9'; ++pos) {
        number = number * 10 + (value.at(pos) - '0');
        // Clamping at each digit keeps number from overflowing however long the value is. The cap
        // is one above INT_MAX, so that -2147483648 can still be reached; a positive value is cut
        // to INT_MAX at the return.
        if (number > 1LL + INT_MAX)
            number = 1LL + INT_MAX;
    }
    if (negative)
        return static_cast<int>(qMax(-number, static_cast<long long>(INT_MIN)));
    return static_cast<int>(qMin(number, static_cast<long long>(INT_MAX)));
}

} // namespace

std::optional<QByteArray> readString(const QByteArray& file, const QByteArray& section, const QByteArray& key)
{
    const QList<Line> lines = splitLines(file);
    const auto found = findSection(lines, section);
    if (!found)
        return std::nullopt;
    // Only the first section of that name is searched: a key it lacks counts as missing even if a
    // later section of the same name has it.
    for (qsizetype i = found->header + 1; i < found->end; ++i) {
        const QByteArray& text = lines.at(i).text;
        const qsizetype equals = keyEquals(text, key);
        if (equals >= 0)
            return text.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

int readInt(const QByteArray& file, const QByteArray& section, const QByteArray& key, int defaultValue)
{
    const std::optional<QByteArray> value = readString(file, section, key);
    return !value || value->isEmpty() ? defaultValue : parseInt(*value);
}

QByteArray writeString(const QByteArray& file, const QByteArray& section, const QByteArray& key,
                       const QByteArray& value)
{
    QList<Line> lines = splitLines(file);
    const QByteArray end = lineEndOf(lines);
    const auto found = findSection(lines, section);
    if (!found) {
        insertLines(lines, lines.size(), {'[' + section + ']', key + '=' + value}, end);
        return joinLines(lines);
    }
    for (qsizetype i = found->header + 1; i < found->end; ++i) {
        // This is a reference into the list, so the assignment below changes the line that
        // joinLines puts out, while its end stays untouched.
        QByteArray& text = lines[i].text;
        qsizetype valueStart = keyEquals(text, key);
        if (valueStart < 0)
            continue;
        ++valueStart;
        // Moving past these blanks keeps them: "Key =  old" set to "new" becomes "Key =  new".
        // Blanks after the old value are dropped with it.
        while (valueStart < text.size() && (text.at(valueStart) == ' ' || text.at(valueStart) == '\t'))
            ++valueStart;
        text = text.left(valueStart) + value;
        return joinLines(lines);
    }
    insertLines(lines, contentEnd(lines, *found), {key + '=' + value}, end);
    return joinLines(lines);
}

QByteArray writeSection(const QByteArray& file, const QByteArray& section, const QList<QByteArray>& lines)
{
    QList<Line> all = splitLines(file);
    const QByteArray end = lineEndOf(all);
    const auto found = findSection(all, section);
    if (!found) {
        insertLines(all, all.size(), QList<QByteArray>{'[' + section + ']'} + lines, end);
        return joinLines(all);
    }
    // Later sections of the same name go: their lines are part of the new content.
    for (auto later = findSection(all, section, found->end); later;
         later = findSection(all, section, later->header))
        all.remove(later->header, later->end - later->header);
    // The header shows the name as given (upper case from the program), blanks in it aside.
    if (sectionNameOf(all.at(found->header).text)->trimmed() != section.trimmed())
        all[found->header].text = '[' + section + ']';
    const qsizetype first = found->header + 1;
    all.remove(first, contentEnd(all, *found) - first);
    insertLines(all, first, lines, end);
    return joinLines(all);
}

QList<QByteArray> readSection(const QByteArray& file, const QByteArray& section)
{
    const QList<Line> lines = splitLines(file);
    QList<QByteArray> result;
    for (auto found = findSection(lines, section); found; found = findSection(lines, section, found->end)) {
        for (qsizetype i = found->header + 1; i < found->end; ++i) {
            const QByteArray& text = lines.at(i).text;
            if (!isBlank(text) && !isComment(text))
                result.append(text);
        }
    }
    return result;
}

// Compares the listed lines with the new ones from both ends and touches only the middle. Old A B
// C D and new A X D share one line at each end, so B becomes X in place and C is removed. Sections
// of the same name are treated as one run of lines, so a change can land in a later one.
QByteArray editSectionLines(const QByteArray& file, const QByteArray& section, const QList<QByteArray>& lines)
{
    QList<Line> all = splitLines(file);
    const QByteArray end = lineEndOf(all);
    const auto first = findSection(all, section);
    if (!first) {
        if (lines.isEmpty())
            return file;
        insertLines(all, all.size(), QList<QByteArray>{'[' + section + ']'} + lines, end);
        return joinLines(all);
    }
    QList<qsizetype> at; // where the lines readSection lists stand
    for (auto found = first; found; found = findSection(all, section, found->end)) {
        for (qsizetype i = found->header + 1; i < found->end; ++i) {
            if (!isBlank(all.at(i).text) && !isComment(all.at(i).text))
                at.append(i);
        }
    }
    const qsizetype oldCount = at.size();
    const qsizetype newCount = lines.size();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && all.at(at.at(head)).text == lines.at(head))
        ++head;
    // The limits leave out what head has already matched, so no line is counted twice. Old A and
    // new A A give head 1 and tail 0, and the second A is inserted.
    qsizetype tail = 0;
    while (tail < oldCount - head && tail < newCount - head &&
           all.at(at.at(oldCount - 1 - tail)).text == lines.at(newCount - 1 - tail))
        ++tail;
    const qsizetype oldMiddle = oldCount - head - tail;
    const qsizetype newMiddle = newCount - head - tail;
    const qsizetype replaced = qMin(oldMiddle, newMiddle);
    for (qsizetype k = 0; k < replaced; ++k)
        all[at.at(head + k)].text = lines.at(head + k);
    // Going from the back keeps the smaller indexes in at valid while lines are removed.
    for (qsizetype k = oldMiddle - 1; k >= replaced; --k)
        all.removeAt(at.at(head + k));
    // New lines are left over only when no old ones were, so nothing has been removed and the
    // indexes in at still hold. They follow the last line kept or replaced. If every old line
    // belongs to the tail, they go before the first; a section with no listed lines takes them
    // after its comments.
    if (newMiddle > replaced) {
        qsizetype pos;
        if (head + replaced > 0)
            pos = at.at(head + replaced - 1) + 1;
        else if (oldCount > 0)
            pos = at.at(0);
        else
            pos = contentEnd(all, *first);
        insertLines(all, pos, lines.mid(head + replaced, newMiddle - replaced), end);
    }
    return joinLines(all);
}

QByteArray deleteSection(const QByteArray& file, const QByteArray& section)
{
    QList<Line> lines = splitLines(file);
    bool changed = false;
    for (auto found = findSection(lines, section); found;
         found = findSection(lines, section, found->header)) {
        // The next section moves up to this header's index, so the search resumes there and not at
        // the old end, which could skip a section.
        lines.remove(found->header, found->end - found->header);
        changed = true;
    }
    return changed ? joinLines(lines) : file;
}

// The write functions here do not call this check, so a caller has to make it before passing text
// on. A line break in a value, for one, would turn the rest of it into a line of its own.
bool canStore(Role role, const QByteArray& text)
{
    if (text.contains('\r') || text.contains('\n') || text.contains('\0'))
        return false;
    switch (role) {
    case Role::Key: {
        const QByteArray name = text.trimmed();
        // A key "[a" with the value "b]" would be stored as "[a=b]", which reads as a section
        // header. The test uses the trimmed name because blanks before "[" or ";" do not hide them
        // from the reader.
        return !text.contains('=') && !name.startsWith('[') && !name.startsWith(';');
    }
    case Role::SectionLine:
        return !sectionNameOf(text);
    case Role::SectionName:
    case Role::Value:
        break;
    }
    return true;
}

} // namespace profile
