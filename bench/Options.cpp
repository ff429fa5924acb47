/*
 * Reads the argument list once from left to right and builds an Options value on top of the
 * struct's defaults. Later options change what earlier ones set, so the order of --only,
 * --only-big and --no-big matters. An unknown option or part, a missing value or an unusable list
 * of long-list sizes ends the process through usage(), so the caller has no error result to check.
 */
#include "Options.h"

#include <QDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Empty pieces are dropped, so "1,,4," gives 1 and 4, and an empty string gives an empty list.
// toInt gives 0 for a piece that is not a number.
QList<int> numbers(const QString& value)
{
    QList<int> list;
    for (const QString& n : value.split(u',', Qt::SkipEmptyParts))
        list.append(n.toInt());
    return list;
}

// Does not return, so the code after a call can rely on the check that led to it.
[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: orvanto-throughput [--only nginx,https,jpeg,refresh,caller,latency,long,longlist]\n"
                 "         [--sittings N] [--nginx-tiles N] [--jpeg-tiles N] [--caller-tiles N] [--tiles N]\n"
                 "         [--budget SECONDS | --full] [--servers 1,4,8] [--latencies 0,20,100]\n"
                 "         [--big-tiles N] [--other-map-types N] [--long-lists 10000,100000,1000000]\n"
                 "         [--only-big | --no-big] [--dir FOLDER] [--orvanto PATH] [--tileserver PATH]\n"
                 "         [--nginx PATH] [--beside PATH]\n");
    std::exit(2);
}

} // namespace

// The single list of valid part names: parseOptions takes it as the default set and checks --only
// against it. The usage text repeats the names by hand.
QStringList allParts()
{
    return {QStringLiteral("nginx"),   QStringLiteral("https"),   QStringLiteral("jpeg"),
            QStringLiteral("refresh"), QStringLiteral("caller"),  QStringLiteral("latency"),
            QStringLiteral("long"),    QStringLiteral("longlist")};
}

Options parseOptions(const QStringList& arguments)
{
    Options options;
    // The struct leaves workDir and parts empty, so both get their defaults here, before an option
    // can change them.
    options.workDir = QDir::tempPath();
    const QStringList known = allParts();
    options.parts = QSet<QString>(known.begin(), known.end());
    for (qsizetype a = 0; a < arguments.size(); ++a) {
        const QString& option = arguments.at(a);
        const bool hasValue = a + 1 < arguments.size();
        // value() gives an empty string past the end of the list; hasValue tells that case from an
        // argument that is itself empty.
        const QString value = arguments.value(a + 1);
        // Steps over the value so that the loop's own ++a lands on the next option. In "--tiles
        // 500 --full", a goes from 0 to 1 here and to 2 in the loop.
        const auto takesValue = [&] {
            if (!hasValue)
                usage();
            ++a;
        };
        if (option == QStringLiteral("--full")) {
            options.budgetSeconds = 0;
        } else if (option == QStringLiteral("--only-big")) {
            options.parts = {QStringLiteral("long")};
        } else if (option == QStringLiteral("--no-big")) {
            // Takes away from the set built so far: "--only nginx,long --no-big" leaves nginx,
            // while the reverse order leaves both.
            options.parts.remove(QStringLiteral("long"));
            options.parts.remove(QStringLiteral("longlist"));
        } else if (option == QStringLiteral("--only")) {
            takesValue();
            options.parts.clear();
            for (const QString& part : value.split(u',', Qt::SkipEmptyParts)) {
                if (!known.contains(part))
                    usage();
                options.parts.insert(part);
            }
        } else if (option == QStringLiteral("--tiles")) {
            takesValue(), options.tiles = value.toInt();
        } else if (option == QStringLiteral("--big-tiles")) {
            takesValue(), options.bigTiles = value.toInt();
        } else if (option == QStringLiteral("--long-lists")) {
            takesValue(), options.longLists = numbers(value);
            // The test for an empty list must come first, since min_element would then return the
            // end iterator. A piece that toInt could not read is 0 and is refused here too.
            if (options.longLists.isEmpty() ||
                *std::min_element(options.longLists.cbegin(), options.longLists.cend()) <= 0)
                usage();
        } else if (option == QStringLiteral("--other-map-types")) {
            takesValue(), options.otherMapTypes = value.toInt();
        } else if (option == QStringLiteral("--nginx-tiles")) {
            takesValue(), options.nginxTiles = value.toInt();
        } else if (option == QStringLiteral("--caller-tiles")) {
            takesValue(), options.callerTiles = std::max(1, value.toInt());
        } else if (option == QStringLiteral("--jpeg-tiles")) {
            takesValue(), options.jpegTiles = value.toInt();
        } else if (option == QStringLiteral("--sittings")) {
            takesValue(), options.sittings = std::max(1, value.toInt());
        } else if (option == QStringLiteral("--budget")) {
            takesValue(), options.budgetSeconds = value.toDouble();
        } else if (option == QStringLiteral("--servers")) {
            takesValue(), options.servers = numbers(value);
        } else if (option == QStringLiteral("--latencies")) {
            takesValue(), options.latencies = numbers(value);
        } else if (option == QStringLiteral("--orvanto")) {
            takesValue(), options.orvanto = value;
        } else if (option == QStringLiteral("--beside")) {
            takesValue(), options.beside = value;
        } else if (option == QStringLiteral("--tileserver")) {
            takesValue(), options.tileServer = value;
        } else if (option == QStringLiteral("--nginx")) {
            takesValue(), options.nginx = value;
        } else if (option == QStringLiteral("--dir")) {
            takesValue(), options.workDir = value;
        } else {
            usage();
        }
    }
    return options;
}
