/*
 * Holds the rules for editing server lists, which exist both as ServerEntry values and as
 * "|"-separated text lines of the INI. A typed server is checked field by field and against both
 * lists before it becomes an entry. Changes made by two sides are merged as lines, with numbered
 * duplicates, and the merged lines can be read back into entries that take over the ids of equal
 * current ones. Views keep each line's stored index, so a move in the sorted display can be
 * applied to the stored order.
 */
#include "core/servers/ServerEdit.h"

#include "core/config/ProfileEngine.h"
#include "core/errors/RuntimeError.h"
#include "core/servers/ServerUrl.h"
#include "core/text/TextTools.h"

#include <QHash>
#include <QPair>
#include <QSet>

namespace {

bool holdsServer(const QList<ServerEntry>& servers, const ServerEntry& candidate)
{
    for (const ServerEntry& entry : servers) {
        if (isSameServer(entry, candidate))
            return true;
    }
    return false;
}

ServerAddition refused(ServerAddition addition, const QString& refusal, ServerAddition::Field field)
{
    addition.refusal = refusal;
    addition.field = field;
    return addition;
}

// A line and how many equal lines stand before it: tells duplicates apart.
using LineKey = QPair<QString, int>;

// The lines a, b, a give (a,0), (b,0), (a,1). Removing one of two equal lines therefore shows up
// as the loss of the highest number, whichever copy was removed.
QList<LineKey> keysOf(const QStringList& lines)
{
    QHash<QString, int> seen;
    QList<LineKey> keys;
    keys.reserve(lines.size());
    for (const QString& line : lines)
        keys.append({line, seen[line]++});
    return keys;
}

// Masks field by field without parsing, so a line that cannot be read is masked as well.
QString maskedLine(const QString& line)
{
    QStringList fields = line.split(u'|');
    for (QString& field : fields)
        field = maskedServerUrl(field);
    return fields.join(u'|');
}

} // namespace

ServerAddition checkServerAddition(const QString& mapType, const QString& url, bool preferred,
                                   const QList<ServerEntry>& standard,
                                   const QList<ServerEntry>& preferredList)
{
    using Field = ServerAddition::Field;
    ServerAddition addition;
    // Set before the first check, so a refusal also carries the URL to show.
    addition.shownUrl = normalisedServerUrl(url);
    const QString type = trimBlanks(mapType);
    if (type.isEmpty())
        return refused(addition, QStringLiteral("Ungültiger Kartentyp"), Field::MapType);
    QString typed = trimBlanks(addition.shownUrl);
    if (typed.size() < 7)
        return refused(addition, QStringLiteral("Server ungültig"), Field::Url);
    // Such values could not be stored in a server line intact.
    if (!isStorableServerValue(type))
        return refused(
            addition,
            QStringLiteral(
                "Der Kartentyp darf kein \"|\", keinen Zeilenumbruch und kein Nullzeichen enthalten."),
            Field::MapType);
    if (!isStorableServerValue(typed))
        return refused(
            addition,
            QStringLiteral(
                "Die Server-URL darf kein \"|\", keinen Zeilenumbruch und kein Nullzeichen enthalten."),
            Field::Url);
    if (const QString refusal = serverUrlRefusal(typed); !refusal.isEmpty())
        return refused(addition, refusal, Field::Url);
    // A stored URL picked from the drop-down shows "***" for its password.
    QStringList storedUrls;
    // Both lists are searched, since the picked URL may come from either one.
    for (const auto* list : {&standard, &preferredList}) {
        for (const ServerEntry& entry : *list)
            storedUrls << entry.Url;
    }
    addition.entry.Url = normalisedServerUrl(unmaskedServerUrl(typed, storedUrls));
    addition.entry.ListKind = preferred ? 1 : 0;
    addition.entry.MapType = type;
    const QList<ServerEntry>& target = preferred ? preferredList : standard;
    const QList<ServerEntry>& other = preferred ? standard : preferredList;
    // The target list goes first, so when both lists hold the server the notice names the one the
    // user was adding to.
    for (const auto* list : {&target, &other}) {
        if (holdsServer(*list, addition.entry))
            return refused(addition,
                           list == &standard ? QStringLiteral("Server bereits in Standard Server Liste")
                                             : QStringLiteral("Server bereits in Bevorzugte Server Liste"),
                           Field::None);
    }
    return addition;
}

// Example: base a b c, ours a c d, theirs a b x c. Ours gives a c d, because a and c are still in
// theirs and d is new; b stays out as removed by us, and x goes in after a. The result is a x c d.
QStringList mergeServerLines(const QStringList& base, const QStringList& ours, const QStringList& theirs)
{
    const QList<LineKey> baseKeys = keysOf(base);
    const QList<LineKey> ourKeys = keysOf(ours);
    const QList<LineKey> theirKeys = keysOf(theirs);
    const QSet<LineKey> inBase(baseKeys.begin(), baseKeys.end());
    const QSet<LineKey> inOurs(ourKeys.begin(), ourKeys.end());
    const QSet<LineKey> inTheirs(theirKeys.begin(), theirKeys.end());

    QList<LineKey> merged;
    for (const LineKey& key : ourKeys) {
        // A line of base that theirs no longer holds was removed by them and is dropped here.
        if (!inBase.contains(key) || inTheirs.contains(key))
            merged.append(key); // ours alone, or a line they kept
    }
    // Points just behind the last line of theirs found in merged; at 0, lines they put at the very
    // top come first.
    qsizetype insertAt = 0;
    for (const LineKey& key : theirKeys) {
        if (const qsizetype at = merged.indexOf(key); at >= 0) {
            insertAt = at + 1;
            continue;
        }
        // A key in base that is absent from merged was removed by us and must not return.
        if (!inBase.contains(key) && !inOurs.contains(key))
            merged.insert(insertAt++, key); // a line only they added
    }
    QStringList lines;
    for (const LineKey& key : merged)
        lines.append(key.first);
    return lines;
}

QList<ServerLineView> serverLineViews(const QStringList& lines, bool preferredOnly)
{
    QList<ServerLineView> lists[3]; // standard, preferred, no list
    for (int i = 0; i < lines.size(); ++i) {
        ServerLineView view;
        // The views are regrouped by list below, so the stored index has to travel with each one.
        view.line = i;
        view.shownLine = maskedLine(lines.at(i));
        // An error in one line becomes that line's state and the remaining lines are still shown.
        try {
            const std::optional<ServerEntry> entry = parseServerLine(lines.at(i));
            const QString reason = unusedServerLineReason(lines.at(i));
            // A reason found in the line itself takes precedence over the preferred-only setting.
            if (!reason.isEmpty())
                view.state = QStringLiteral("nicht verwendet (%1)").arg(reason);
            else if (entry && entry->ListKind == 0 && preferredOnly)
                view.state = QStringLiteral("nicht verwendet (nur bevorzugte Server)");
            else
                view.state = QStringLiteral("verwendet");
            if (entry) {
                view.readable = true;
                view.entry = *entry;
            }
        } catch (...) {
            view.state = QStringLiteral("nicht lesbar (%1)").arg(currentRuntimeError().description());
        }
        // ListKind serves as an index only for readable lines; a line without an entry goes to the
        // third group, whatever its state text says.
        lists[view.readable ? view.entry.ListKind : 2].append(view);
    }
    return lists[0] + lists[1] + lists[2];
}

std::optional<std::pair<int, int>> steppedLines(const QList<ServerLineView>& views, int shown, Step step)
{
    const int neighbour = step == Step::Up ? shown - 1 : shown + 1;
    if (shown < 0 || shown >= views.size() || neighbour < 0 || neighbour >= views.size())
        return std::nullopt;
    const ServerLineView& a = views.at(shown);
    const ServerLineView& b = views.at(neighbour);
    // The groups follow each other in views, so without this test a step could cross from one list
    // into the next.
    if (!a.readable || !b.readable || a.entry.ListKind != b.entry.ListKind)
        return std::nullopt;
    return std::pair{a.line, b.line};
}

ServerLines readServerLines(const QStringList& lines)
{
    ServerLines read;
    for (const QString& line : lines) {
        try {
            // A line that yields no entry and no error lands in none of the three results; callers
            // that write lines back must not rely on this set being complete.
            if (const std::optional<ServerEntry> entry = parseServerLine(line))
                (entry->ListKind == 0 ? read.standard : read.preferred).append(*entry);
        } catch (...) {
            read.unreadable.append(line);
        }
    }
    return read;
}

QStringList storedServerLines(const QList<ServerEntry>& standard, const QList<ServerEntry>& preferred)
{
    QStringList lines;
    for (const auto* list : {&standard, &preferred}) {
        for (const ServerEntry& entry : *list)
            lines.append(storedServerLine(entry));
    }
    return lines;
}

ServerLines adoptServerLines(const QStringList& lines, const QList<ServerEntry>& standard,
                             const QList<ServerEntry>& preferred)
{
    // QMultiHash finds the latest insertion of a key first, hence the reversed walk, with the
    // preferred list before the standard one.
    QMultiHash<QString, quint32> ids;
    for (const auto* list : {&preferred, &standard}) {
        for (auto entry = list->crbegin(); entry != list->crend(); ++entry)
            ids.insert(storedServerLine(*entry), entry->id); // the first entry is found first
    }
    ServerLines read = readServerLines(lines);
    for (auto* list : {&read.standard, &read.preferred}) {
        for (ServerEntry& entry : *list) {
            // Compared in the form the entry would be stored in, not by the raw text of the line.
            const QString line = storedServerLine(entry);
            if (const auto found = ids.find(line); found != ids.end()) {
                entry.id = found.value();
                // Erasing the id lets a second equal line take the next entry's id instead of
                // sharing this one; with none left it keeps the id it was read with.
                ids.erase(found);
            }
        }
    }
    return read;
}

QStringList serverSectionLines(const QByteArray& iniText)
{
    QStringList lines;
    for (const QByteArray& line : profile::readSection(iniText, QByteArrayLiteral("SERVERLIST")))
        lines.append(QString::fromUtf8(line));
    return lines;
}
