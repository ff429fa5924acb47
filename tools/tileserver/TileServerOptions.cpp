/*
 * Turns the tile server's arguments into TileServerOptions and supplies its usage and version
 * texts. One loop handles plain switches first, then the options with their own values, and leaves
 * the rest to the route of a path prefix. Options for the same prefix add up in one RouteOptions,
 * whatever their order, and a later value replaces an earlier one of the same kind. The first
 * problem ends the parsing with a line in error, which a caller has to check first.
 */
#include "tileserver/TileServerOptions.h"

namespace {

bool splitAssignment(const QString& value, QString& prefix, int& number)
{
    // Splitting at the last "=" lets the prefix contain one: "/a=b=200" gives "/a=b" and 200. A
    // missing "=" and an empty prefix are both refused.
    const qsizetype eq = value.lastIndexOf(u'=');
    if (eq <= 0)
        return false;
    prefix = value.left(eq);
    bool ok = false;
    number = value.mid(eq + 1).toInt(&ok);
    // Zero is allowed; negative numbers, text and values too large for int are not. The two
    // outputs may have been changed even when the result is false.
    return ok && number >= 0;
}

// The options that take a value (--mosaic takes two).
const QStringList& valueOptions()
{
    // Built once, on the first call. Each name here needs its own branch in
    // parseTileServerOptions, since the last else there takes whatever is left as --close.
    static const QStringList names{
        QStringLiteral("--port"),   QStringLiteral("--cache-mb"), QStringLiteral("--mosaic"),
        QStringLiteral("--png"),    QStringLiteral("--jpeg"),     QStringLiteral("--latency"),
        QStringLiteral("--status"), QStringLiteral("--hang"),     QStringLiteral("--close")};
    return names;
}

} // namespace

TileServerOptions parseTileServerOptions(const QStringList& arguments)
{
    TileServerOptions options;
    // Returns a copy of what was read so far with error set; the remaining arguments are not
    // looked at.
    auto fail = [&](const QString& why) {
        options.error = why;
        return options;
    };
    for (qsizetype a = 0; a < arguments.size(); ++a) {
        const QString& option = arguments.at(a);
        if (option == QStringLiteral("--control")) {
            options.control = true;
            continue;
        }
        if (option == QStringLiteral("--help") || option == QStringLiteral("-h")) {
            options.help = true;
            continue;
        }
        if (option == QStringLiteral("--version")) {
            options.version = true;
            continue;
        }
        // Tested before a value is fetched, so an unknown option is named as such even when it is
        // the last argument.
        if (!valueOptions().contains(option))
            return fail(QStringLiteral("Unbekannte Angabe \"%1\"").arg(option));
        if (a + 1 >= arguments.size())
            return fail(QStringLiteral("Nach %1 fehlt der Wert").arg(option));
        // Taken whatever it looks like, even when it begins with "--".
        const QString value = arguments.at(++a);
        if (option == QStringLiteral("--mosaic")) {
            // At this point a stands on the first value, the tile folder, so one more argument
            // must follow for the output file.
            if (a + 1 >= arguments.size())
                return fail(QStringLiteral("--mosaic braucht einen Kachelordner und eine Ausgabedatei"));
            options.mosaicDir = value;
            options.mosaicOut = arguments.at(++a);
            continue;
        }
        if (option == QStringLiteral("--port")) {
            bool ok = false;
            const uint port = value.toUInt(&ok);
            // toUInt refuses a minus sign and text, and the upper limit makes the cast to quint16
            // exact. 0 passes and means a free port, the same as giving no --port.
            if (!ok || port > 65535)
                return fail(QStringLiteral("Ungültiger Port \"%1\"").arg(value));
            options.port = quint16(port);
            continue;
        }
        if (option == QStringLiteral("--cache-mb")) {
            bool ok = false;
            const int mb = value.toInt(&ok);
            if (!ok || mb < 0)
                return fail(QStringLiteral("Ungültige Cache-Größe \"%1\"").arg(value));
            // Widened before multiplying: 2048 MB are 2147483648 bytes, one more than a 32-bit int
            // can hold.
            options.cacheBytes = qsizetype(mb) * 1024 * 1024;
            continue;
        }
        // For --png, --jpeg, --hang and --close the whole value is the prefix. For --latency and
        // --status splitAssignment replaces it with the part before the "=".
        QString prefix = value;
        int number = 0;
        const bool assigns = option == QStringLiteral("--latency") || option == QStringLiteral("--status");
        if (assigns && !splitAssignment(value, prefix, number))
            return fail(QStringLiteral("%1 braucht PRÄFIX=ZAHL, nicht \"%2\"").arg(option, value));
        if (!prefix.startsWith(u'/'))
            return fail(QStringLiteral("Ein Präfix beginnt mit /: \"%1\"").arg(prefix));
        // Creates the route with its defaults when the prefix is new, which is why the prefix is
        // checked first. "--latency /a=50 --jpeg /a" ends as one JPEG route with a delay of 50 ms.
        RouteOptions& routeOptions = options.routes[prefix];
        if (option == QStringLiteral("--png"))
            routeOptions.format = "PNG";
        else if (option == QStringLiteral("--jpeg"))
            routeOptions.format = "JPEG";
        else if (option == QStringLiteral("--latency"))
            routeOptions.latencyMs = number;
        else if (option == QStringLiteral("--status"))
            routeOptions.status = number;
        else if (option == QStringLiteral("--hang"))
            routeOptions.behaviour = HttpServer::Behaviour::Hang;
        else // --close
            routeOptions.behaviour = HttpServer::Behaviour::CloseMidBody;
    }
    // Answered before the test for a prefix, so that --help alone is not refused. Mistakes
    // anywhere in the arguments have already been reported.
    if (options.help || options.version)
        return options;
    // Joining a mosaic needs no route; serving needs at least one.
    if (options.mosaicDir.isEmpty() && options.routes.isEmpty())
        return fail(QStringLiteral("Kein Präfix angegeben"));
    return options;
}

QString tileServerUsage()
{
    // The defaults in this text, a free port and 256 MB, are written out by hand and have to
    // follow the ones in TileServerOptions.
    return QStringLiteral(
        "Aufruf: orvanto-tileserver [--port P] [--png PRÄFIX] [--jpeg PRÄFIX] [--latency PRÄFIX=MS]\n"
        "                           [--status PRÄFIX=CODE] [--hang PRÄFIX] [--close PRÄFIX]\n"
        "                           [--cache-mb MB] [--control]\n"
        "        orvanto-tileserver --mosaic ZOOMORDNER AUS.png\n"
        "\n"
        "Beispiel-Kachelserver: liefert Kacheln PRÄFIX.../Zoom/x/y.png auf 127.0.0.1 und schreibt\n"
        "\"LISTENING <Port>\", sobald er bereit ist.\n"
        "\n"
        "  --port P               Port (Vorgabe: ein freier)\n"
        "  --png PRÄFIX           PNG-Kacheln unter PRÄFIX (beginnt mit /)\n"
        "  --jpeg PRÄFIX          JPEG-Kacheln unter PRÄFIX\n"
        "  --latency PRÄFIX=MS    jede Antwort dort um MS Millisekunden verzögern\n"
        "  --status PRÄFIX=CODE   dort mit dem HTTP-Status CODE und einem kurzen Text antworten\n"
        "  --hang PRÄFIX          dort nie antworten\n"
        "  --close PRÄFIX         dort die Verbindung mitten in der Antwort schließen\n"
        "  --cache-mb MB          Speicher für fertige Kacheln (Vorgabe: 256)\n"
        "  --control              Befehle auf der Standardeingabe: stats, reset, expect N, quit\n"
        "  --mosaic ZOOMORDNER AUS.png  die Kacheln einer Zoomstufe zu einem Bild zusammensetzen\n"
        "  --help                 diese Hilfe zeigen\n"
        "  --version              Version zeigen\n"
        "\n"
        "Rückgabewert: 0 beendet, 1 Port oder Mosaik nicht nutzbar, 2 ungültige Angaben.\n");
}

QString tileServerVersion()
{
    // ORVANTO_VERSION has to be a macro for a string literal, because QStringLiteral accepts
    // nothing else.
    return QStringLiteral("orvanto-tileserver %1\n").arg(QStringLiteral(ORVANTO_VERSION));
}
