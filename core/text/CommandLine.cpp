#include "core/text/CommandLine.h"

#include "core/text/RuntimeError.h"
#include "core/text/TextTools.h"

#include <QRegularExpression>

namespace {

constexpr int tokenCapacity = 100;
constexpr int defaultExitDelay = 20;

bool isSeparator(QChar c)
{
    return c == u'-' || c == u'\t';
}

} // namespace

QStringList SplitCommandLine(const QString& text, int maximum)
{
    QStringList tokens(1);
    bool inToken = false;
    bool quoted = false;
    for (QChar c : text) {
        if (!isSeparator(c)) {
            if (!inToken) {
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
            tokens.last().append(c);
        } else {
            inToken = false;
        }
    }
    tokens[0] = QString::number(tokens.size() - 1);
    return tokens;
}

QString joinArguments(const QStringList& args)
{
    QStringList parts;
    parts.reserve(args.size());
    for (const QString& arg : args) {
        const bool needsQuotes = !arg.startsWith(u'-') && !arg.contains(u'"') &&
                                 (arg.contains(u' ') || arg.contains(u'\t') || arg.contains(u'-'));
        parts.append(needsQuotes ? u'"' + arg + u'"' : arg);
    }
    return parts.join(u' ');
}

QChar optionLetter(const QString& token)
{
    const QString trimmed = trimBlanks(token);
    return trimmed.isEmpty() ? QChar() : trimmed.at(0);
}

QChar optionKey(const QString& token)
{
    const QChar letter = optionLetter(token);
    return (letter >= u'A' && letter <= u'Z') ? QChar(letter.unicode() - u'A' + u'a') : letter;
}

QString resolveTargetPath(const QString& token, const QString& appDir)
{
    // The token itself is not trimmed: in " r/x" the letter r becomes part of the path.
    QString path = trimBlanks(token.mid(1));
    qsizetype backslashes = 0;
    while (backslashes < path.size() && path.at(backslashes) == u'\\')
        ++backslashes;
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
    static const QRegularExpression number(QStringLiteral("^([+-]?)([0-9]+)(?:\\.[0-9]*)?$"));
    const QRegularExpressionMatch match = number.match(trimBlanks(trimmed.mid(1)));
    if (!match.hasMatch())
        return {};

    // The delay is a 16-bit value: an integer part beyond that range is an overflow.
    const bool negative = match.captured(1) == u"-";
    QString digits = match.captured(2);
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    const int magnitude = digits.size() > 5 ? 100000 : digits.toInt();
    const int value = negative ? -magnitude : magnitude;
    if (value < -32768 || value > 32767)
        throw RuntimeError(RuntimeError::Overflow);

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

QString helpTitle()
{
    return QStringLiteral("Programmparameter");
}
