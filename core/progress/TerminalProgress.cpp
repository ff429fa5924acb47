/*
 * Builds the updating terminal line from the done count, the total and the rate, and decides by
 * text alone which log entries that line replaces. Rate and time formats come from the same
 * helpers as the status line.
 */
#include "core/progress/TerminalProgress.h"

#include "core/progress/ListProgress.h"
#include "core/text/TextTools.h"

QString terminalProgressText(int done, int total, double perSecond)
{
    QString text =
        QStringLiteral("%1 von %2 Kacheln")
            .arg(germanNumber(quint64(std::max(0, done))), germanNumber(quint64(std::max(0, total))));
    if (perSecond <= 0)
        return text;
    text += QStringLiteral(", %1/s").arg(rateText(perSecond));
    if (const std::optional<qint64> left = secondsLeft(std::max(0, total - done), perSecond))
        text += QStringLiteral(", noch %1").arg(durationText(*left));
    return text;
}

// The entry is matched by its German wording, so a changed log text must be changed here too.
bool isTileArrivalEntry(const QString& logEntry)
{
    static const QString unchanged = QStringLiteral("- unverändert - ");
    static const QString converted = QStringLiteral("- Bild konvertiert - ");
    qsizetype digits = 0;
    while (digits < logEntry.size() && logEntry.at(digits).isDigit() && logEntry.at(digits).unicode() < 128)
        ++digits;
    const QString rest = logEntry.mid(digits);
    // Tested before the digits, since an unchanged tile may be logged without a slot number; the
    // other two forms need one. A bare prefix with nothing after it does not count.
    if (rest.startsWith(unchanged))
        return rest.size() > unchanged.size();
    if (digits == 0)
        return false;
    if (rest.startsWith(converted))
        return rest.size() > converted.size();
    // A stored tile's entry: the slot, "-" and the tile file's absolute path.
    return rest.size() > 2 && rest.at(0) == u'-' && rest.at(1) == u'/';
}
