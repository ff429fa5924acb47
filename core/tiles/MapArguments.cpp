#include "core/tiles/MapArguments.h"

#include "core/text/ProgramTexts.h"

MapArguments parseMapArguments(const QStringList& arguments)
{
    MapArguments result;
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString& argument = arguments.at(k);
        if (argument == u"--help" || argument == u"-h") {
            result.help = true;
            continue;
        }
        if (argument == u"--version") {
            result.version = true;
            continue;
        }
        QString* target = nullptr;
        QString name = argument.section(u'=', 0, 0);
        if (name == u"--dir")
            target = &result.folder;
        else if (name == u"--root")
            target = &result.root;
        else if (name == u"--package")
            target = &result.package;
        if (!target) {
            result.error = withHelpHint(unknownArgument(argument));
            return result;
        }
        QString value;
        if (argument.contains(u'=')) {
            value = argument.section(u'=', 1);
        } else if (k + 1 < arguments.size()) {
            value = arguments.at(++k);
        } else {
            result.error = missingValue(name);
            return result;
        }
        if (value.isEmpty()) {
            result.error = missingValue(name);
            return result;
        }
        *target = value;
    }
    return result;
}

QString mapHelpText()
{
    return QStringLiteral(
        "Aufruf: orvanto-map [--dir ORDNER] [--root ORDNER] [--package DATEI]\n"
        "\n"
        "Zeigt die Kacheln im Kachelbaum von Orvanto auf einer Karte, zeigt Lücken und fordert die\n"
        "Kacheln eines Gebiets an (Umschalt und Ziehen zieht ein Gebiet auf).\n"
        "\n"
        "  --dir ORDNER   Programmordner von Orvanto (Vorgabe: der Ordner dieses Programms)\n"
        "  --root ORDNER  Kachelbaum wie Orvantos Option -r (Vorgabe: osm/ im Programmordner;\n"
        "                 ein Pfad ohne führenden / gilt relativ zum Programmordner)\n"
        "  --package DATEI  ein MBTiles-Paket nur ansehen, statt des Kachelbaums\n"
        "  --help         diese Hilfe zeigen\n"
        "  --version      Version zeigen\n"
        "\n"
        "Karte: Ziehen verschiebt, Mausrad sowie + und - zoomen, Pfeiltasten verschieben.\n"
        "Rückgabewert: 0 Fenster geschlossen, 1 Programmordner, Kachelbaum oder Paket nicht nutzbar\n"
        "oder keine Anzeige, 2 ungültige Angaben.\n");
}
