/*
 * Turns the export tool's command line into an ExportArguments and builds the German texts the
 * tool prints. parseExportArguments goes through the arguments once, checking options as they
 * come, and leaves whatever depends on several of them, such as the tile format and the two paths,
 * until after the loop. The remaining functions only return text: usage, version, a progress line
 * and the closing summary.
 */
#include "package/ExportCommandLine.h"

#include "core/progress/ListProgress.h"
#include "core/text/ProgramTexts.h"

#include <QLocale>
#include <climits>

namespace {

// Only a count of exactly 1 takes the singular: 0 gives "0 Kacheln", 1234 gives "1.234 Kacheln".
QString germanCount(qint64 count, const QString& one, const QString& many)
{
    return QStringLiteral("%1 %2").arg(QLocale(QLocale::German).toString(count), count == 1 ? one : many);
}

} // namespace

// Stops at the first problem and reports it in error. Help and version do not end the loop, so a
// wrong option after --help is still refused.
ExportArguments parseExportArguments(const QStringList& arguments)
{
    ExportArguments parsed;
    QStringList positional;
    // Holds the options with a value that were met so far, to refuse a second one; the plain
    // switches may be repeated.
    QStringList seen;
    // Every option that takes a value. A new one needs an entry here and its own branch below,
    // since a name without a branch would end up in the description.
    const QStringList valued = {QStringLiteral("--zoom"),        QStringLiteral("--bbox"),
                                QStringLiteral("--name"),        QStringLiteral("--attribution"),
                                QStringLiteral("--description"), QStringLiteral("--format"),
                                QStringLiteral("--quality"),     QStringLiteral("--background")};
    QString format, quality, background;
    // Returns a copy of parsed with whatever was filled in up to then, so a caller has to look at
    // error before using the request.
    const auto refuse = [&parsed](const QString& reason) {
        parsed.error = reason;
        return parsed;
    };
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" counts as a path. After "--" everything does, which allows a folder whose
        // name begins with a hyphen: "-- -karten paket.mbtiles".
        if (optionsEnded || !argument.startsWith(u'-') || argument == QStringLiteral("-")) {
            positional.append(argument);
            continue;
        }
        if (argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            parsed.help = true;
            continue;
        }
        if (argument == QStringLiteral("--version")) {
            parsed.version = true;
            continue;
        }
        if (argument == QStringLiteral("--update-other")) {
            parsed.request.updateOther = true;
            continue;
        }
        // Only the first equals sign separates: "--name=a=b" gives the option "--name" and the
        // value "a=b".
        const qsizetype equals = argument.indexOf(u'=');
        const QString option = equals < 0 ? argument : argument.left(equals);
        // Switches are compared as a whole further up, so "--help=1" gets this far and is refused
        // as unknown.
        if (!valued.contains(option)) {
            parsed.help = parsed.version = false; // refused before help and version, as by every tool
            return refuse(unknownArgument(option));
        }
        if (seen.contains(option))
            return refuse(givenTwice(option));
        seen.append(option);
        QString value;
        // An equals sign settles the value even when nothing follows it; the branches below then
        // deal with the empty text. Otherwise the next argument is taken whatever it looks like,
        // so that "--bbox -10,50,5,55" works with its leading minus, and ++i keeps it from being
        // read again as an option.
        if (equals >= 0)
            value = argument.mid(equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else
            return refuse(missingValue(option));

        QString reason;
        if (option == QStringLiteral("--zoom")) {
            parsed.request.zooms = parseZoomRange(value, &reason);
            if (!parsed.request.zooms)
                return refuse(reason);
        } else if (option == QStringLiteral("--bbox")) {
            parsed.request.box = parseGeoBox(value, &reason);
            if (!parsed.request.box)
                return refuse(reason);
        } else if (option == QStringLiteral("--format") || option == QStringLiteral("--quality") ||
                   option == QStringLiteral("--background")) {
            if (value.trimmed().isEmpty())
                return refuse(QStringLiteral("Der Option %1 fehlt ihr Wert").arg(option));
            // Only kept as text here: the three are judged together after the loop, because they
            // may come in any order.
            QString& text = option == QStringLiteral("--format")    ? format
                            : option == QStringLiteral("--quality") ? quality
                                                                    : background;
            text = value;
        } else {
            // Blank text is refused, but other text is stored as given, with any spaces around it.
            if (value.trimmed().isEmpty())
                return refuse(QStringLiteral("Der Option %1 fehlt ihr Text").arg(option));
            QString& text = option == QStringLiteral("--name")          ? parsed.request.name
                            : option == QStringLiteral("--attribution") ? parsed.request.attribution
                                                                        : parsed.request.description;
            text = value;
        }
    }
    // Help and version need neither folder nor package file, so they return before those are
    // demanded.
    if (parsed.help || parsed.version)
        return parsed;
    QString reason;
    // An option that was not given arrives as an empty string, which cannot be confused with a
    // given one, as blank values were refused in the loop.
    const std::optional<TileFormat> tileFormat = parseTileFormat(format, quality, background, &reason);
    if (!tileFormat)
        return refuse(reason);
    parsed.request.format = *tileFormat;
    if (positional.size() < 2)
        return refuse(positional.isEmpty() ? QStringLiteral("Ordner und Paketdatei fehlen")
                                           : QStringLiteral("Die Paketdatei fehlt"));
    // Names only the surplus: with the paths a, b, c and d the message lists "c d".
    if (positional.size() > 2)
        return refuse(QStringLiteral("Zu viele Angaben: %1").arg(positional.mid(2).join(u' ')));
    // An empty argument does not begin with a hyphen and so was counted as a path above.
    if (positional[0].isEmpty() || positional[1].isEmpty())
        return refuse(QStringLiteral("Ordner und Paketdatei dürfen nicht leer sein"));
    parsed.request.dir = positional[0];
    parsed.request.file = positional[1];
    return parsed;
}

QString exportUsage()
{
    // Written by hand and not derived from the option list in parseExportArguments, so a changed
    // option has to be changed here too.
    return QStringLiteral(
        "Aufruf: orvanto-export [--zoom MIN-MAX] [--bbox W,S,O,N] [--name TEXT] [--attribution TEXT]\n"
        "                       [--description TEXT] ORDNER DATEI\n"
        "\n"
        "Schreibt die Kacheln eines Kartentyps (ORDNER/Zoom/x/y.png, z. B. osm/osm) unverändert in\n"
        "ein MBTiles-Paket DATEI (Version 1.3). Ein vorhandenes Paket wird ergänzt: Kacheln kommen\n"
        "hinzu oder ersetzen die an ihrem Platz, Ausdehnung und Zoomstufen werden erweitert.\n"
        "\n"
        "  --zoom MIN-MAX        nur diese Zoomstufen (oder eine einzige: --zoom 12)\n"
        "  --bbox W,S,O,N        nur Kacheln, die dieses Gebiet berühren: West, Süd, Ost, Nord in Grad\n"
        "                        (WGS 84), Dezimalpunkt '.'\n"
        "  --name TEXT           Name des Pakets (sonst der Name des Ordners)\n"
        "  --attribution TEXT    Urheberangabe der Karte\n"
        "  --description TEXT    Beschreibung\n"
        "  --update-other        auch ein Paket mit anderem Namen ergänzen\n"
        "  --format png|jpg|webp Kacheln unverändert (png, Vorgabe) oder umgewandelt speichern\n"
        "  --quality N           Qualität für jpg und webp, 1 bis 100 (Vorgabe 85)\n"
        "  --background #RRGGBB  Hintergrund durchsichtiger Kacheln bei jpg (sonst bleiben sie PNG)\n"
        "  --help                diese Hilfe zeigen\n"
        "  --version             Version zeigen\n"
        "\n"
        "Dateien, die kein vollständiges PNG sind, werden übersprungen und genannt.\n"
        "Rückgabewert: 0 Paket geschrieben, 1 nicht geschrieben (eine alte Datei bleibt, wie sie war),\n"
        "2 ungültige Angaben.\n");
}

QString exportVersionText()
{
    return versionLine(QStringLiteral("orvanto-export"));
}

// For 1200 of 5000 tiles the line begins "1.200 von 5.000 Kacheln", followed by the rate and, when
// it can be estimated, the time left.
QString exportProgressLine(qint64 done, qint64 total, double perSecond)
{
    QString line = QStringLiteral("%1 von %2 Kacheln, %3 Kacheln/s")
                       .arg(QLocale(QLocale::German).toString(done), QLocale(QLocale::German).toString(total),
                            rateText(perSecond));
    // Should done exceed total, nothing remains rather than a negative number.
    const qint64 remaining = std::max<qint64>(0, total - done);
    // secondsLeft is given an int, so a larger remainder is cut to INT_MAX before the cast instead
    // of overflowing. Without an estimate the line ends after the rate.
    if (const std::optional<qint64> seconds =
            secondsLeft(int(std::min<qint64>(remaining, INT_MAX)), perSecond))
        line += QStringLiteral(", noch ") + durationText(*seconds);
    return line;
}

QString exportSummary(const ExportRequest& request, const ExportResult& result)
{
    // All values go into one arg call, which fills the places in a single pass: a file name
    // containing "%3" stays as it is, where chained calls would replace it. Sizes count in steps
    // of 1000 with one decimal, so 2500000 bytes read "2,5 MB".
    QString text =
        QStringLiteral("%1: %2 (%3, %4)\n")
            .arg(result.updated ? QStringLiteral("Paket ergänzt") : QStringLiteral("Paket geschrieben"),
                 request.file,
                 germanCount(result.tiles(), QStringLiteral("Kachel"), QStringLiteral("Kacheln")),
                 QLocale(QLocale::German)
                     .formattedDataSize(result.packageBytes, 1, QLocale::DataSizeSIFormat));
    for (auto zoom = result.tilesPerZoom.begin(); zoom != result.tilesPerZoom.end(); ++zoom)
        text += QStringLiteral("  Zoom %1: %2\n")
                    .arg(zoom.key())
                    .arg(germanCount(zoom.value(), QStringLiteral("Kachel"), QStringLiteral("Kacheln")));
    // Written even when both counts are 0, so the summary always ends with this line.
    text += QStringLiteral("  übersprungen: %1, übergangen (kein Kachelname, Verknüpfung): %2\n")
                .arg(QLocale(QLocale::German).toString(result.skipped),
                     QLocale(QLocale::German).toString(result.passedOver));
    return text;
}
