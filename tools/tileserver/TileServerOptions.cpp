/*
 * Reads the tile server's command line into one set of options per path prefix, plus the settings
 * for the whole server and the mosaic mode. Options are applied in the order given, and several
 * that name the same prefix add up on one route. The first bad argument ends the parse with a text
 * in error, and the remaining fields are then incomplete.
 */
#include "tileserver/TileServerOptions.h"

namespace {

bool splitAssignment(const QString& value, QString& prefix, int& number)
{
    // The last "=" separates, so a prefix may contain one itself: "/a=b=250" gives "/a=b" and 250.
    // A missing "=" and an empty prefix are both refused by the test for eq <= 0.
    const qsizetype eq = value.lastIndexOf(u'=');
    if (eq <= 0)
        return false;
    prefix = value.left(eq);
    bool ok = false;
    number = value.mid(eq + 1).toInt(&ok);
    return ok && number >= 0;
}

} // namespace

TileServerOptions parseTileServerOptions(const QStringList& arguments)
{
    TileServerOptions options;
    auto fail = [&](const QString& why) {
        options.error = why;
        return options;
    };
    for (qsizetype a = 0; a < arguments.size(); ++a) {
        const QString& option = arguments.at(a);
        // The only option without a value, so it has to be handled before the next argument is
        // taken as one.
        if (option == QStringLiteral("--control")) {
            options.control = true;
            continue;
        }
        if (a + 1 >= arguments.size())
            return fail(QStringLiteral("missing value after %1").arg(option));
        const QString value = arguments.at(++a);
        if (option == QStringLiteral("--mosaic")) {
            // Mosaic mode takes two values; the first has been read already, so one more must
            // follow.
            if (a + 1 >= arguments.size())
                return fail(QStringLiteral("--mosaic needs a tile folder and an output file"));
            options.mosaicDir = value;
            options.mosaicOut = arguments.at(++a);
            continue;
        }
        if (option == QStringLiteral("--port")) {
            bool ok = false;
            const uint port = value.toUInt(&ok);
            // Checked before the narrowing to 16 bits, where 65536 would turn into 0.
            if (!ok || port > 65535)
                return fail(QStringLiteral("bad port %1").arg(value));
            options.port = quint16(port);
            continue;
        }
        if (option == QStringLiteral("--cache-mb")) {
            bool ok = false;
            const int mb = value.toInt(&ok);
            if (!ok || mb < 0)
                return fail(QStringLiteral("bad cache size %1").arg(value));
            // Widened before multiplying: 2048 MB are 2147483648 bytes, one more than a 32-bit int
            // holds.
            options.cacheBytes = qsizetype(mb) * 1024 * 1024;
            continue;
        }
        // For the options from here on, the value is the prefix itself, unless splitAssignment()
        // takes it apart into prefix and number.
        QString prefix = value;
        int number = 0;
        const bool assigns = option == QStringLiteral("--latency") || option == QStringLiteral("--status");
        if (assigns && !splitAssignment(value, prefix, number))
            return fail(QStringLiteral("%1 needs PREFIX=NUMBER, not %2").arg(option, value));
        if (!prefix.startsWith(u'/'))
            return fail(QStringLiteral("a prefix begins with /: %1").arg(prefix));
        // Looking up the prefix creates its route with the defaults if it is new. "--latency
        // /a=50" alone therefore gives a PNG route with status 200 and 50 ms.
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
        else if (option == QStringLiteral("--close"))
            routeOptions.behaviour = HttpServer::Behaviour::CloseMidBody;
        else
            return fail(QStringLiteral("unknown option %1").arg(option));
    }
    // Only the mosaic mode can do without a route, as it serves nothing.
    if (options.mosaicDir.isEmpty() && options.routes.isEmpty())
        return fail(QStringLiteral("no route given"));
    return options;
}

QString tileServerUsage()
{
    return QStringLiteral(
        "usage: orvanto-tileserver [--port P] [--png PREFIX] [--jpeg PREFIX] [--latency PREFIX=MS]\n"
        "                          [--status PREFIX=CODE] [--hang PREFIX] [--close PREFIX]\n"
        "                          [--cache-mb MB] [--control]\n"
        "       orvanto-tileserver --mosaic ZOOMDIR OUT.png\n"
        "Serves tiles PREFIX.../zoom/x/y.png on 127.0.0.1 and prints \"LISTENING <port>\" when ready.\n"
        "With --control it reads commands on standard input: stats, reset, expect N, quit.\n");
}
