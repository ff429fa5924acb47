/*
 * Turns the program's arguments into option tokens and reads the values those tokens carry.
 * commandLineChoice settles from the raw arguments whether the program starts normally; for its -?
 * test it sends them through joinArguments, which quotes what SplitCommandLine would otherwise
 * break apart. The tokens that come out have lost their leading dash and may still carry blanks at
 * either end, so the functions that take a token do their own trimming.
 */
#include "core/text/CommandLine.h"

#include "core/errors/RuntimeError.h"
#include "core/text/ProgramTexts.h"
#include "core/text/TextTools.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

constexpr int tokenCapacity = 100;
constexpr int defaultExitDelay = 20;

// A blank does not separate, so "-r/data/my maps" stays one token and "-r /data" keeps its value.
bool isSeparator(QChar c)
{
    return c == u'-' || c == u'\t';
}

} // namespace

// Example: -x5 -r"/a-b" gives "2", "x5 " and "r/a-b". The blank before the second dash stays with
// the first token, and the quoted dash is ordinary text.
QStringList SplitCommandLine(const QString& text, int maximum)
{
    QStringList tokens(1);
    bool inToken = false;
    bool quoted = false;
    for (QChar c : text) {
        if (!isSeparator(c)) {
            if (!inToken) {
                // The maximum is tested before the capacity, so with the default of 100 a 101st
                // token quietly ends the reading; only a larger maximum can reach the exception.
                if (tokens.size() - 1 == maximum)
                    break;
                if (tokens.size() - 1 == tokenCapacity)
                    throw RuntimeError(RuntimeError::SubscriptOutOfRange);
                tokens.append(QString());
                inToken = true;
            }
            if (c == u'"')
                quoted = !quoted;
            else
                tokens.last().append(c);
        } else if (quoted) {
            // A quote opens a token before it sets quoted, and inToken is not cleared while quoted
            // is set, so last() is never the count element here.
            tokens.last().append(c);
        } else {
            // Only the flag changes, so a run of separators makes no empty tokens: "--m" gives
            // just "m".
            inToken = false;
        }
    }
    tokens[0] = QString::number(tokens.size() - 1);
    return tokens;
}

QString joinArguments(const QStringList& args)
{
    // The shell has taken its quotes away already, so a dash inside an argument never starts an
    // option: an option keeps the rest of its argument, a value the whole of it. Quotes are added
    // only where the text would be split, so arguments without dashes read as before.
    const auto splits = [](QStringView text) { return text.contains(u'-') || text.contains(u'\t'); };
    QStringList parts;
    parts.reserve(args.size());
    for (const QString& arg : args) {
        // The dash and letter of an option stay outside the added quotes, because a quoted dash
        // would not start a new token. The arguments "-r" and "/my-maps" become -r "/my-maps",
        // which splits into the single token "r /my-maps".
        if (arg.contains(u'"'))
            parts.append(arg);
        else if (arg.startsWith(u'-') && splits(QStringView(arg).mid(2)))
            parts.append(arg.left(2) + u'"' + arg.mid(2) + u'"');
        else if (!arg.startsWith(u'-') && (arg.contains(u' ') || splits(arg)))
            parts.append(u'"' + arg + u'"');
        else
            parts.append(arg);
    }
    return parts.join(u' ');
}

CommandLineChoice commandLineChoice(const QStringList& args)
{
    CommandLineChoice choice;
    for (const QString& arg : args) {
        // Tested on the raw arguments because splitting removes the dashes: "--foo" would become
        // the token "foo" and pass for option f.
        if (arg.startsWith(QStringLiteral("--")) && arg != QStringLiteral("--help") &&
            arg != QStringLiteral("--version")) {
            choice.action = CommandLineChoice::Action::Refuse;
            choice.error = withHelpHint(unknownArgument(arg));
            return choice;
        }
    }
    // In the last test mid(1) leaves out the count element. A question mark counts only as a
    // token's key: "-m ?" joins into the token "m ?", whose key is m, so no help box is chosen.
    if (args.contains(QStringLiteral("--help")))
        choice.action = CommandLineChoice::Action::Help;
    else if (args.contains(QStringLiteral("--version")))
        choice.action = CommandLineChoice::Action::Version;
    else if (const QStringList tokens = SplitCommandLine(joinArguments(args)).mid(1);
             std::any_of(tokens.cbegin(), tokens.cend(),
                         [](const QString& token) { return optionKey(token) == u'?'; }))
        choice.action = CommandLineChoice::Action::HelpBox;
    return choice;
}

QChar optionLetter(const QString& token)
{
    const QString trimmed = trimBlanks(token);
    return trimmed.isEmpty() ? QChar() : trimmed.at(0);
}

QChar optionKey(const QString& token)
{
    const QChar letter = optionLetter(token);
    // The null character of a blank token lies outside A to Z and is returned unchanged.
    return (letter >= u'A' && letter <= u'Z') ? QChar(letter.unicode() - u'A' + u'a') : letter;
}

QString resolveTargetPath(const QString& token, const QString& appDir)
{
    // The token itself is not trimmed: in " r/x" the letter r becomes part of the path.
    QString path = trimBlanks(token.mid(1));
    qsizetype backslashes = 0;
    while (backslashes < path.size() && path.at(backslashes) == u'\\')
        ++backslashes;
    // Backslashes go before the test for "/", so "r\/data" gives the absolute path "/data", while
    // "r\maps" gives appDir followed by "maps".
    path.remove(0, backslashes);
    if (path.startsWith(u'/'))
        return path;
    return appDir + path;
}

QString invalidPathMessage(const QString& token)
{
    return QStringLiteral("Path ist undgültig!\r\n\r\n") + trimBlanks(token.mid(2));
}

ExitDelayOption parseExitDelayToken(const QString& token)
{
    const QString trimmed = trimBlanks(token);
    if (trimmed.size() <= 1)
        return {};
    // The fractional digits are matched but not captured, which does the cutting: "x5.9" gives 5.
    // Text such as "x.5" or "x5s" does not match and counts as no delay.
    static const QRegularExpression number(QStringLiteral("^([+-]?)([0-9]+)(?:\\.[0-9]*)?$"));
    const QRegularExpressionMatch match = number.match(trimBlanks(trimmed.mid(1)));
    if (!match.hasMatch())
        return {};

    // The delay is a 16-bit value: an integer part beyond that range is an overflow.
    const bool negative = match.captured(1) == u"-";
    // Leading zeros are dropped so that the digit count below reflects the size of the number; the
    // last digit always stays, so "000" becomes "0".
    QString digits = match.captured(2);
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    // Six or more digits are replaced by 100000, which fails the range test with either sign, so
    // toInt never gets a number too large for an int.
    const int magnitude = digits.size() > 5 ? 100000 : digits.toInt();
    const int value = negative ? -magnitude : magnitude;
    if (value < -32768 || value > 32767)
        throw RuntimeError(RuntimeError::Overflow);

    // Runs after the overflow test, so "x300" gives 20 but "x40000" throws. A negative number
    // arrives through quoting: "-x-5" is joined as -x"-5" and also gives 20.
    if (value < 1 || value > 60)
        return {true, defaultExitDelay};
    return {true, value};
}

QString exitDelayLogLine(int delay)
{
    return QStringLiteral("Ausschalten nach ") + QString::number(delay) + QStringLiteral(" Sec.");
}

QString helpText()
{
    return QStringLiteral("-r<Default-Zielpath>\r\n"
                          "(Path muss in ANFÜRUNGZEICHEN gesetzt werden wenn Leerzeichen vorkommen!)\r\n"
                          "\r\n"
                          "-x<sec> Beendet Programm wenn alle Dateien geladen sind\r\n"
                          "\r\n"
                          "-? Dieser Text\r\n"
                          "\r\n"
                          "-m Anwendung minimiert starten\r\n"
                          "\r\n"
                          "-k Bild-Konverter ausschalte");
}

QString programUsage()
{
    // The bounds 1 to 60 named for -x are those parseExitDelayToken applies; change them together.
    return QStringLiteral(
        "Aufruf: orvanto [-r<ORDNER>] [-x[<SEK>]] [-m] [-k] [-c] [-?]\n"
        "\n"
        "Holt die Kacheln, die eine Anfragedatei gettiles im Programmordner nennt, von den Kachelservern\n"
        "und legt sie im Kachelordner ab. Jede Option steht in einem Argument für sich, in Groß- oder\n"
        "Kleinbuchstaben; ihr Wert folgt ihr direkt (-r/daten/meine-karten) oder als nächstes Argument\n"
        "(-r /daten/meine-karten) und behält seine Bindestriche.\n"
        "\n"
        "  -r<ORDNER>   Kachelordner (Vorgabe: osm/ im Programmordner); ein Pfad ohne führenden /\n"
        "               gilt relativ zum Programmordner\n"
        "  -x[<SEK>]    sich beenden, wenn alle Kacheln geladen sind, nach SEK Sekunden (1 bis 60,\n"
        "               Vorgabe: aus den Einstellungen)\n"
        "  -m           minimiert starten, ohne den Fokus zu nehmen\n"
        "  -k           Bild-Konverter ausschalten: Kacheln, die kein PNG sind, werden verworfen\n"
        "  -c           das Protokoll am Ende in die Zwischenablage kopieren\n"
        "  -?           die Programmparameter zeigen (ohne Anzeige auf der Standardausgabe) und enden\n"
        "  --help       diese Hilfe zeigen\n"
        "  --version    Version zeigen\n"
        "\n"
        "Rückgabewert: 0 alle Zeilen jeder Liste gespeichert oder vom Benutzer oder einem Signal beendet,\n"
        "1 konnte nicht starten oder arbeiten, 2 ungültige Angaben, 3 einige Zeilen nicht gespeichert,\n"
        "4 eine andere Kopie hält den Programmordner.\n");
}

QString helpTitle()
{
    return QStringLiteral("Programmparameter");
}
