/*
 * Carries out one parsed orvanto-server command on orvanto.INI in the program folder. List reads
 * the file and prints its server lines as numbered, tab-separated rows; the other commands go
 * through IniFileEdit::edit, which hands the text to applyCommand and takes the changed text back.
 * applyCommand touches no file and reports a refusal through a string, while failures of reading
 * or writing arrive as exceptions. The number a user types is a position in the result of
 * serverLineViews, so listText and applyCommand must build those views from the same section and
 * the same TopServer setting.
 */
#include "server/ServerToolRun.h"

#include "core/config/IniEncoding.h"
#include "core/config/IniFileEdit.h"
#include "core/config/ProfileEngine.h"
#include "core/config/SettingKeys.h"
#include "core/errors/RuntimeError.h"
#include "core/io/Console.h"
#include "core/servers/ServerEdit.h"
#include "core/servers/ServerUrl.h"

#include <QDir>

namespace {

using Action = ServerToolOptions::Action;

const QByteArray serverSection = QByteArrayLiteral("SERVERLIST");

// Gives one text for each line in the same order, so an index found in the texts also fits the
// byte lines that get edited.
QStringList asText(const QList<QByteArray>& lines)
{
    QStringList texts;
    for (const QByteArray& line : lines)
        texts.append(QString::fromUtf8(line));
    return texts;
}

// Only the value 1 turns this on; a missing TopServer reads as 0.
bool preferredOnly(const QByteArray& text)
{
    return profile::readInt(text, SettingKeys::section.toUtf8(), QByteArrayLiteral("TopServer"), 0) == 1;
}

QString listText(const QByteArray& text)
{
    const QStringList lines = asText(profile::readSection(text, serverSection));
    QString out;
    int number = 0;
    // Unreadable lines get a number too. That way remove can reach them, although up and down
    // refuse them.
    for (const ServerLineView& view : serverLineViews(lines, preferredOnly(text))) {
        const QString list = !view.readable             ? QStringLiteral("-")
                             : view.entry.ListKind == 0 ? QStringLiteral("Standard")
                                                        : QStringLiteral("Bevorzugt");
        // An unreadable line leaves the map type empty and shows shownLine in place of the URL, so
        // each row keeps its five columns. A readable URL goes through maskedServerUrl first, as
        // the help promises *** for a password.
        const QStringList columns{
            QString::number(++number), list, view.readable ? view.entry.MapType : QString(),
            view.readable ? maskedServerUrl(view.entry.Url) : view.shownLine, view.state};
        out += columns.join(u'\t') + u'\n';
    }
    return out;
}

// The change a command makes of the file's text; sets refusal instead when the file's lines do not
// allow it (then the text comes back as it was).
QByteArray applyCommand(const ServerToolOptions& options, const QByteArray& text, QString& refusal)
{
    // The string belongs to the caller; clearing it keeps a refusal from an earlier call from
    // being reported for this one.
    refusal.clear();
    // A setting does not depend on the server lines, so it is done before they are read. Key and
    // value were checked by parseServerToolOptions.
    if (options.action == Action::Set)
        return profile::writeString(text, SettingKeys::section.toUtf8(), options.key.toUtf8(),
                                    options.value.toUtf8());
    QList<QByteArray> lines = profile::readSection(text, serverSection);
    const QStringList texts = asText(lines);
    if (options.action == Action::Add) {
        // The new server is checked against the lists in the text about to be changed, not against
        // an earlier reading of the file.
        const ServerLines read = readServerLines(texts);
        const ServerAddition addition = checkServerAddition(options.mapType, options.url, options.preferred,
                                                            read.standard, read.preferred);
        if (!addition.refusal.isEmpty()) {
            refusal = addition.refusal;
            return text;
        }
        // The line goes to the end of the section, behind the lines of both lists.
        lines.append(storedServerLine(addition.entry).toUtf8());
        return profile::editSectionLines(text, serverSection, lines);
    }
    const QList<ServerLineView> views = serverLineViews(texts, preferredOnly(text));
    // The parser lets no number below 1 through, so only the upper end is checked: number 3 is
    // index 2, which is refused when there are two views.
    const int shown = options.number - 1;
    if (shown >= views.size()) {
        refusal = QStringLiteral("Keine Server-Zeile mit der Nummer %1 (list zeigt %2)")
                      .arg(options.number)
                      .arg(views.size());
        return text;
    }
    if (options.action == Action::Remove) {
        // The position among the views need not be the position in the section, so the line index
        // stored in the view is used.
        lines.removeAt(views.at(shown).line);
        return profile::editSectionLines(text, serverSection, lines);
    }
    const Step step = options.action == Action::Up ? Step::Up : Step::Down;
    // Holds the two section lines to exchange, or nothing when the server cannot move that way.
    // Exchanging them leaves the lines in between, such as those of the other list, where they
    // are.
    const std::optional<std::pair<int, int>> swap = steppedLines(views, shown, step);
    if (!swap) {
        // An unreadable line is tested first, since it has no list in which it could be at the top
        // or bottom.
        refusal = !views.at(shown).readable ? QStringLiteral("Die Zeile %1 gehört zu keiner Liste")
                  : step == Step::Up        ? QStringLiteral("Der Server %1 steht schon oben in seiner Liste")
                                     : QStringLiteral("Der Server %1 steht schon unten in seiner Liste");
        refusal = refusal.arg(options.number);
        return text;
    }
    lines.swapItemsAt(swap->first, swap->second);
    return profile::editSectionLines(text, serverSection, lines);
}

QString iniPath(const ServerToolOptions& options)
{
    return options.programDir + QStringLiteral("orvanto.INI");
}

} // namespace

int runServerTool(const ServerToolOptions& options)
{
    const QString path = iniPath(options);
    try {
        if (options.action == Action::List) {
            const IniFileEdit::State state = IniFileEdit::readState(path);
            writeOutputText(listText(profile::decodeFile(state.bytes).text));
            return 0;
        }
        QString refusal;
        // The lambda fills refusal by reference, so it is read only after edit has returned. A
        // refused command comes back normally with the text unchanged and gives 2; an exception
        // gives 1.
        IniFileEdit::edit(path, [&](const QByteArray& text) { return applyCommand(options, text, refusal); });
        if (!refusal.isEmpty()) {
            writeErrorLine(QStringLiteral("orvanto-server: ") + refusal);
            return 2;
        }
        return 0;
    } catch (...) {
        // Works on the exception being handled, so it has to stay inside the catch block. Both
        // reading and writing end here, and the action picks the wording.
        const RuntimeError error = currentRuntimeError();
        writeErrorLine(QStringLiteral("orvanto-server: %1 \"%2\": %3")
                           .arg(options.action == Action::List ? QStringLiteral("Nicht lesbar")
                                                               : QStringLiteral("Nicht geschrieben"),
                                QDir::toNativeSeparators(path), error.description()));
        return 1;
    }
}
