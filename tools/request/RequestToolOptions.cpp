/*
 * Turns the arguments of orvanto-request into a RequestToolOptions and supplies the tool's limit
 * notice, help and version texts. The parser first sorts the arguments into values and flags by
 * name alone, then checks the values in a fixed order; the first problem ends it with error
 * filled. The other fields are then set only in part, so callers must look at error before using
 * them. The parser merely stores maxTiles: comparing the area with it is left to
 * tileLimitNotice(), which needs options parsed without error.
 */
#include "request/RequestToolOptions.h"

#include "core/fetch/RequestWriter.h"
#include "core/text/CommandLine.h"
#include "core/text/PathTools.h"
#include "core/text/ProgramTexts.h"
#include "core/text/TextTools.h"
#include "core/tiles/OrvantoFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>

namespace {

// Options that need a value, given as "--map osm" or "--map=osm". A name must stand in only one of
// the two sets, since the parser looks among the flags first.
const QSet<QString>& valueOptions()
{
    static const QSet<QString> names{QStringLiteral("--map"),       QStringLiteral("--bbox"),
                                     QStringLiteral("--zoom"),      QStringLiteral("--dir"),
                                     QStringLiteral("--root"),      QStringLiteral("--list-limit"),
                                     QStringLiteral("--max-tiles"), QStringLiteral("--wait-start")};
    return names;
}

const QSet<QString>& flagOptions()
{
    static const QSet<QString> names{QStringLiteral("--count"), QStringLiteral("--resume"),
                                     QStringLiteral("--wait"), QStringLiteral("--help"),
                                     QStringLiteral("--version")};
    return names;
}

// A positive whole number of decimal digits only; nullopt for anything else.
std::optional<quint64> positiveWholeNumber(const QString& text)
{
    // The digits are checked first because toULongLong() would also take a sign or surrounding
    // blanks, as in "+5". The test for empty text is needed since all_of() is true for an empty
    // range.
    if (text.isEmpty() ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    // ok is false for digits beyond 64 bits, such as 18446744073709551616; "0" and "000" convert
    // but are refused as not positive.
    if (!ok || value == 0)
        return std::nullopt;
    return value;
}

} // namespace

RequestToolOptions parseRequestToolOptions(const QStringList& arguments, const QString& toolDir)
{
    RequestToolOptions options;
    // Returns a copy of options as filled so far, so action may already be Count, or mapType set,
    // beside the error.
    auto fail = [&](const QString& why) {
        options.error = why;
        return options;
    };
    QHash<QString, QString> values;
    QSet<QString> flags;
    for (qsizetype a = 0; a < arguments.size(); ++a) {
        QString name = arguments.at(a);
        QString value;
        // Splits at the first '=' only: "--dir=a=b" gives the name "--dir" and the value "a=b".
        // Arguments that do not begin with "--" are left whole.
        const qsizetype eq = name.indexOf(u'=');
        const bool inlineValue = name.startsWith(QStringLiteral("--")) && eq > 0;
        if (inlineValue) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        // A flag may be repeated without harm. With a value, as in "--count=1", it falls through
        // to the next test and is refused as unknown.
        if (flagOptions().contains(name) && !inlineValue) {
            flags.insert(name);
            continue;
        }
        // The message takes the argument from the list, as name may have lost its "=..." part by
        // now.
        if (!valueOptions().contains(name))
            return fail(withHelpHint(unknownArgument(arguments.at(a))));
        if (!inlineValue) {
            if (a + 1 >= arguments.size())
                return fail(missingValue(name));
            // The next argument is the value even when it begins with '-', which lets "--bbox
            // -10,40,5,50" carry a negative west. The increment keeps the loop from reading it
            // again as an option.
            value = arguments.at(++a);
        }
        // Both spellings share one key, so "--map osm --map=osm" is refused too.
        if (values.contains(name))
            return fail(givenTwice(name));
        values.insert(name, value);
    }
    // Answered before the required options are checked, so --help works alone, and it wins over
    // --version. An unknown or incomplete argument has already been refused in the loop, even
    // beside --help.
    if (flags.contains(QStringLiteral("--help"))) {
        options.action = RequestToolOptions::Action::Help;
        return options;
    }
    if (flags.contains(QStringLiteral("--version"))) {
        options.action = RequestToolOptions::Action::Version;
        return options;
    }
    if (flags.contains(QStringLiteral("--count")))
        options.action = RequestToolOptions::Action::Count;
    options.resume = flags.contains(QStringLiteral("--resume"));
    options.wait = flags.contains(QStringLiteral("--wait"));

    // The order decides which missing option is named first. Only presence is tested: "--map="
    // passes here with an empty value and goes on to mapTypeProblem().
    for (const char* required : {"--map", "--bbox", "--zoom"}) {
        if (!values.contains(QLatin1String(required)))
            return fail(QStringLiteral("%1 fehlt (Hilfe mit --help)").arg(QLatin1String(required)));
    }
    options.mapType = values.value(QStringLiteral("--map"));
    const QString mapProblem = mapTypeProblem(options.mapType);
    if (!mapProblem.isEmpty())
        return fail(QStringLiteral("Ungültiger Kartentyp \"%1\": %2").arg(options.mapType, mapProblem));
    // Shared by both parse calls below; what they put into it on failure becomes the error line
    // unchanged.
    QString reason;
    const std::optional<GeoBox> box = parseGeoBox(values.value(QStringLiteral("--bbox")), &reason);
    if (!box)
        return fail(reason);
    options.box = *box;
    const std::optional<ZoomRange> zooms = parseZoomRange(values.value(QStringLiteral("--zoom")), &reason);
    if (!zooms)
        return fail(reason);
    options.zooms = *zooms;

    if (values.contains(QStringLiteral("--list-limit"))) {
        bool ok = false;
        // toInt() overwrites the default even when it fails, so ok must be tested along with the
        // range.
        options.listLimit = values.value(QStringLiteral("--list-limit")).toInt(&ok);
        if (!ok || options.listLimit < 1 || options.listLimit > maxRequestPieces)
            return fail(QStringLiteral("--list-limit muss zwischen 1 und %1 liegen")
                            .arg(germanNumber(maxRequestPieces)));
    }

    if (values.contains(QStringLiteral("--max-tiles"))) {
        const QString text = values.value(QStringLiteral("--max-tiles"));
        // There is no upper bound short of 64 bits, so the option can raise the limit above the
        // default as well as lower it.
        const std::optional<quint64> maxTiles = positiveWholeNumber(text);
        if (!maxTiles)
            return fail(
                QStringLiteral("--max-tiles muss eine positive ganze Zahl sein, nicht \"%1\"").arg(text));
        options.maxTiles = *maxTiles;
    }

    if (values.contains(QStringLiteral("--wait-start"))) {
        // Refused rather than ignored, because the time is used only while waiting.
        if (!options.wait)
            return fail(QStringLiteral("--wait-start gilt nur mit --wait"));
        const QString text = values.value(QStringLiteral("--wait-start"));
        bool ok = false;
        options.waitStartSeconds = text.toInt(&ok);
        // 0 is allowed here, unlike with --max-tiles. The digit test refuses "+5", which toInt()
        // accepts, and ok refuses the empty text, which passes all_of().
        if (!ok || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }) ||
            options.waitStartSeconds > 3600)
            return fail(QStringLiteral("--wait-start muss eine ganze Zahl von 0 bis 3600 sein, nicht \"%1\"")
                            .arg(text));
    }

    const QString dir = values.value(QStringLiteral("--dir"), toolDir);
    // The folder is checked as given, before normalFolder() brings it into the form stored in
    // programDir.
    if (const QString problem = OrvantoFolder::folderProblem(dir); !problem.isEmpty())
        return fail(problem);
    options.programDir = OrvantoFolder::normalFolder(dir);
    const QString root = values.value(QStringLiteral("--root"));
    options.targetDir = OrvantoFolder::tileRoot(dir, root);
    // The check is on the folder that tileRoot() makes of dir and root, so it also covers a run
    // without --root; the message quotes the text as given.
    if (!IsValidPath(options.targetDir))
        return fail(QStringLiteral("Ungültiger Pfad für --root: \"%1\"").arg(root));
    return options;
}

QString tileLimitNotice(const RequestToolOptions& options)
{
    const quint64 tiles = AreaLists(tilesInBox(options.box, options.zooms)).total();
    // The limit itself is still allowed: with maxTiles 1000, an area of 1000 tiles gives no notice
    // and one of 1001 does.
    if (tiles <= options.maxTiles)
        return {};
    return QStringLiteral("Die Anfrage umfasst %1 Kacheln, mehr als die erlaubten %2; mit --max-tiles N "
                          "werden bis zu N Kacheln erlaubt.")
        .arg(germanNumber(tiles), germanNumber(options.maxTiles));
}

QString requestToolHelp()
{
    // %1 and %2 are filled from the constants at the end, so those two numbers follow the code.
    // The others, such as the 10 and 3600 seconds of --wait-start and the exit statuses 3 and 5,
    // are plain text and must be changed here together with the code.
    return QStringLiteral(
               "Aufruf: orvanto-request --map TYP --bbox W,S,O,N --zoom MIN-MAX [--dir ORDNER] [--root "
               "ORDNER]\n"
               "                        [--count] [--resume] [--max-tiles N]\n"
               "                        [--wait [--wait-start SEK]]\n"
               "\n"
               "Schreibt die Kacheln eines Gebiets als Anfragelisten (gettiles) in den Programmordner von\n"
               "Orvanto. Mehr als %1 Kacheln gehen als mehrere Listen hinaus: die nächste erst, wenn "
               "Orvanto\n"
               "die vorige abgearbeitet und gelöscht hat.\n"
               "\n"
               "  --map TYP          Kartentyp der Zeilen, z. B. osm\n"
               "  --bbox W,S,O,N     Gebiet in Grad (WGS 84): West, Süd, Ost, Nord, Dezimalpunkt '.',\n"
               "                     Breite höchstens ±85.0511\n"
               "  --zoom MIN-MAX     Zoomstufen von 0 bis 30, auch eine einzelne Zahl\n"
               "  --dir ORDNER       Programmordner von Orvanto (Vorgabe: der Ordner dieses Programms)\n"
               "  --root ORDNER      Kachelordner wie bei Orvantos Option -r (Vorgabe: osm/ im "
               "Programmordner)\n"
               "  --count            nur zählen: Kacheln je Zoomstufe und gesamt, nichts schreiben\n"
               "  --resume           Kacheln überspringen, die schon im Kachelordner liegen\n"
               "  --max-tiles N      bis zu N Kacheln des Gebiets erlauben (Vorgabe: %2); ein größeres\n"
               "                     Gebiet wird abgelehnt, --count warnt davor\n"
               "  --wait             nach dem Schreiben warten, bis Orvanto alle Listen abgearbeitet hat,\n"
               "                     und mit seinem Ergebnis enden (Rückgabewert 0 oder 3)\n"
               "  --wait-start SEK   so lange darf beim Warten kein Orvanto den Programmordner halten,\n"
               "                     bevor das Warten mit Rückgabewert 5 endet (Vorgabe: 10, 0 bis 3600)\n"
               "  --help             diese Hilfe zeigen\n"
               "  --version          Version zeigen\n"
               "\n"
               "Rückgabewert: 0 fertig, 1 nicht geschrieben oder abgebrochen, 2 ungültige Angaben oder zu "
               "viele\n"
               "Kacheln. Mit --wait: 0 alle Kacheln gespeichert, 3 einige nicht gespeichert, 5 kein Orvanto\n"
               "hält den Programmordner und eine Liste ist nicht abgearbeitet.\n")
        .arg(germanNumber(maxRequestPieces), germanNumber(maxRequestedTiles));
}

QString requestToolVersion()
{
    return versionLine(QStringLiteral("orvanto-request"));
}
