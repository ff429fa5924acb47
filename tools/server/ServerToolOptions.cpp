/*
 * Turns the arguments of orvanto-server into one checked ServerToolOptions and supplies the help
 * and version texts. A loop first separates options from operands; the first operand is then
 * looked up in the commands table, which gives the action and the number of operands it needs, and
 * a switch checks those operands. The first problem found ends the parsing with a line in error,
 * so a caller has to look at error before any other field. Help and version return before the
 * command and the folder are looked at, which leaves programDir empty for them.
 */
#include "server/ServerToolOptions.h"

#include "core/config/SettingKeys.h"
#include "core/text/ProgramTexts.h"
#include "core/tiles/OrvantoFolder.h"

#include <algorithm>

namespace {

using Action = ServerToolOptions::Action;

// One row of the command table: the word on the command line, its action, and the exact number of
// operands that must follow the word.
struct Command {
    const char16_t* name;
    Action action;
    int operands;
};

// The counts protect the switch in parseServerToolOptions, which reads operands.at(0) and, for
// set, operands.at(1) without asking for the size. Help and Version have no row because they are
// options, not commands.
constexpr Command commands[] = {
    {u"list", Action::List, 0}, {u"add", Action::Add, 1},   {u"remove", Action::Remove, 1},
    {u"up", Action::Up, 1},     {u"down", Action::Down, 1}, {u"set", Action::Set, 2},
};

} // namespace

ServerToolOptions parseServerToolOptions(const QStringList& arguments, const QString& toolDir)
{
    ServerToolOptions options;
    // Hands back a copy of the options as far as they were filled, with error set. The other
    // fields may be half done then.
    auto fail = [&](const QString& why) {
        options.error = why;
        return options;
    };
    QStringList operands;
    QString dir;
    bool dirGiven = false;
    bool mapGiven = false;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    for (qsizetype a = 0; a < arguments.size(); ++a) {
        QString name = arguments.at(a);
        // A single dash does not make an option, so "-5" is an operand. After a bare "--"
        // everything is an operand, which is how set can take a value that itself begins with
        // "--".
        if (optionsEnded || !name.startsWith(u"--")) {
            operands.append(name);
            continue;
        }
        if (name == u"--") {
            optionsEnded = true;
            continue;
        }
        QString value;
        const qsizetype eq = name.indexOf(u'=');
        // The argument is split at the first "=": "--dir=a=b" gives the name "--dir" and the value
        // "a=b". "--dir=" gives an empty value that still counts as given.
        const bool inlineValue = eq > 0;
        if (inlineValue) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        // A flag with a value, such as "--help=1", is not taken here and ends as an unknown
        // argument below. Repeating a flag is harmless.
        if (!inlineValue && (name == u"--help" || name == u"--version" || name == u"--preferred")) {
            help |= name == u"--help";
            version |= name == u"--version";
            options.preferred |= name == u"--preferred";
            continue;
        }
        // The message quotes arguments.at(a), because name may have been cut at the "=" by now.
        if (name != u"--dir" && name != u"--map")
            return fail(withHelpHint(unknownArgument(arguments.at(a))));
        if (!inlineValue) {
            if (a + 1 >= arguments.size())
                return fail(missingValue(name));
            // The next argument is taken whatever it looks like: "--map --preferred" makes
            // "--preferred" the map type. Moving a on keeps the loop from reading it again.
            value = arguments.at(++a);
        }
        // Whether an option was given is kept apart from its value, so that an empty value is not
        // mistaken for a missing option and a second one is refused.
        bool& given = name == u"--dir" ? dirGiven : mapGiven;
        if (given)
            return fail(givenTwice(name));
        given = true;
        (name == u"--dir" ? dir : options.mapType) = value;
    }
    // Help comes before version, and both before a missing or wrong command. An unknown option has
    // already been refused in the loop.
    if (help) {
        options.action = Action::Help;
        return options;
    }
    if (version) {
        options.action = Action::Version;
        return options;
    }
    if (operands.isEmpty())
        return fail(withHelpHint(QStringLiteral("Der Befehl fehlt: list, add, remove, up, down oder set")));
    // With the command word taken out, operands.at(0) is the first operand after it, and the sizes
    // can be compared with the table.
    const QString verb = operands.takeFirst();
    const Command* command = std::find_if(std::begin(commands), std::end(commands),
                                          [&](const Command& c) { return verb == QStringView(c.name); });
    if (command == std::end(commands))
        return fail(withHelpHint(QStringLiteral("Unbekannter Befehl \"%1\"").arg(verb)));
    options.action = command->action;
    if (operands.size() < command->operands)
        return fail(withHelpHint(QStringLiteral("Dem Befehl %1 fehlt eine Angabe").arg(verb)));
    // Only the surplus is named: "remove 3 4 5" reports "4 5".
    if (operands.size() > command->operands)
        return fail(QStringLiteral("Zu viele Angaben: %1").arg(operands.mid(command->operands).join(u' ')));
    if ((mapGiven || options.preferred) && options.action != Action::Add)
        return fail(QStringLiteral("--map und --preferred gelten nur für add"));

    switch (options.action) {
    case Action::Add:
        if (!mapGiven)
            return fail(withHelpHint(QStringLiteral("--map fehlt")));
        options.url = operands.at(0);
        break;
    case Action::Remove:
    case Action::Up:
    case Action::Down: {
        const QString& text = operands.at(0);
        // Six digits at most keep toInt within the range of int, and the digit test refuses "+3"
        // or " 3". "007" is taken as 7. Anything else becomes 0 and is refused together with a
        // typed "0". Whether the number exists in the list is only known once the file is read, so
        // applyCommand checks the upper end.
        const bool digits =
            !text.isEmpty() && text.size() <= 6 &&
            std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        options.number = digits ? text.toInt() : 0;
        if (options.number < 1)
            return fail(QStringLiteral("Ungültige Nummer \"%1\": erwartet wird die Nummer, die list zeigt")
                            .arg(text));
        break;
    }
    case Action::Set:
        // An empty result means the name is unknown. Otherwise the spelling that canonicalName
        // returns is kept, and the value is checked against that key.
        options.key = SettingKeys::canonicalName(operands.at(0));
        if (options.key.isEmpty())
            return fail(QStringLiteral("Unbekannte Einstellung \"%1\"; bekannt sind %2")
                            .arg(operands.at(0), SettingKeys::names().join(QStringLiteral(", "))));
        options.value = operands.at(1);
        if (const QString refusal = SettingKeys::valueRefusal(options.key, options.value); !refusal.isEmpty())
            return fail(refusal);
        break;
    // List reaches this with no operands to check; Help and Version have returned above.
    default:
        break;
    }

    // Decided by dirGiven, not by an empty dir, so "--dir=" is judged by folderProblem instead of
    // silently becoming toolDir. The folder comes last, so mistakes in the command are reported
    // first.
    const QString folder = dirGiven ? dir : toolDir;
    if (const QString problem = OrvantoFolder::folderProblem(folder); !problem.isEmpty())
        return fail(problem);
    options.programDir = OrvantoFolder::normalFolder(folder);
    return options;
}

QString serverToolHelp()
{
    // This text is not derived from the commands table or from SettingKeys: a new command, option,
    // range or exit status has to be entered here as well.
    return QStringLiteral(
        "Aufruf: orvanto-server [--dir ORDNER] list\n"
        "       orvanto-server [--dir ORDNER] add --map TYP [--preferred] URL\n"
        "       orvanto-server [--dir ORDNER] remove|up|down NR\n"
        "       orvanto-server [--dir ORDNER] set SCHLÜSSEL WERT\n"
        "\n"
        "Zeigt und ändert die Serverlisten und Einstellungen in orvanto.INI, ohne das Fenster von\n"
        "Orvanto. Ein laufendes Orvanto übernimmt die Änderung vor seiner nächsten Liste.\n"
        "\n"
        "  list               beide Listen der Reihe nach: Nummer, Liste, Kartentyp, URL (ein Passwort\n"
        "                     als ***) und ob die Zeile verwendet wird oder warum nicht\n"
        "  add                einen Server anhängen, geprüft wie im Dialog \"Server hinzufügen\";\n"
        "                     --preferred: in die Liste \"Bevorzugte Server\"\n"
        "  remove NR          die Zeile mit der Nummer NR löschen, die list zeigt\n"
        "  up NR, down NR     den Server NR in seiner Liste eine Stelle nach oben oder unten schieben\n"
        "  set SCHLÜSSEL WERT eine Einstellung setzen: STime und TimeEnd (Sekunden, 1 bis 60), ProEnd\n"
        "                     und TopServer (0 oder 1), Wiederholungen (0 bis 5), Kontakt (Text)\n"
        "  --dir ORDNER       Programmordner von Orvanto (Vorgabe: der Ordner dieses Programms)\n"
        "  --help             diese Hilfe zeigen\n"
        "  --version          Version zeigen\n"
        "\n"
        "Jede Änderung schreibt die ganze Datei in einem Schritt; Kodierung, Zeilenenden und alle\n"
        "anderen Zeilen bleiben, und was ein anderes Programm inzwischen geändert hat, bleibt erhalten.\n"
        "Rückgabewert: 0 fertig, 1 nicht geschrieben (die Datei bleibt, wie sie war),\n"
        "2 ungültige Angaben oder ein abgelehnter Wert.\n");
}

QString serverToolVersion()
{
    return versionLine(QStringLiteral("orvanto-server"));
}
