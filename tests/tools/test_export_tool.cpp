/*
 * Runs the export program as a child process on small tile trees in temporary folders, then checks
 * its exit status, its two output streams and the package it leaves. Most tests collect the output
 * through pipes; the progress test puts standard error on a pseudo-terminal instead, because the
 * program behaves differently there. Packages are read back through PackageReader, and once
 * through the GDAL tools as an independent reader. Each test builds its own folder, so none
 * depends on another's files or order.
 */
#include "core/geo/TileArea.h"
#include "support/FileContent.h"
#include "support/TileTrees.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An exitCode of -1 means there was no normal exit: the program did not start, crashed or ran out
// of time.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end and collects both streams. An empty folder leaves the child in the
// test's own working directory.
Run run(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Run result;
    // After 60 seconds the child is killed and waited for, so that the QProcess is not destroyed
    // while it still runs. Its output is dropped and the result keeps its defaults.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // QProcess's exit code means something only after a normal exit, so a crash is turned into -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The folder matters where the arguments hold relative paths such as "osm" and "a.mbtiles".
Run runExport(const QStringList& arguments, const QString& folder = {})
{
    return run(QStringLiteral(ORVANTO_EXPORT_EXECUTABLE), arguments, folder);
}

// Runs the program with its standard error on a terminal; what it wrote there, and its exit code.
std::pair<QByteArray, int> runOnTerminal(const QStringList& arguments)
{
    // The two ends of a pseudo-terminal: the child writes to side, and the test reads from
    // terminal what a screen would receive.
    int terminal = -1, side = -1;
    if (::openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0)
        return {{}, -1};
    // The argument list is built before the fork, so the child has nothing left to allocate and
    // goes through system calls straight to execv.
    QList<QByteArray> words{QFile::encodeName(QStringLiteral(ORVANTO_EXPORT_EXECUTABLE))};
    for (const QString& argument : arguments)
        words.append(QFile::encodeName(argument));
    // argv points into the byte arrays of words, so words must stay alive and unchanged until
    // execv has run.
    QList<char*> argv;
    for (QByteArray& word : words)
        argv.append(word.data());
    // execv finds the end of the arguments by this null pointer.
    argv.append(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(side, STDERR_FILENO);
        // Standard output goes to /dev/null, so that shown holds nothing but standard error.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(side);
    // With the parent's copy of side closed, the child's copies are the last ones and the loop
    // below ends when it exits. Reading comes before waitpid, since a child blocked on a full
    // terminal buffer would never finish.
    QByteArray shown;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(terminal, buffer, sizeof buffer)) > 0) // EIO once the child has closed its side
        shown.append(buffer, n);
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, as in run(); 127 means that execv failed.
    return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Red follows x, green follows y and blue their sum, so a tile at the wrong place or with x and y
// swapped shows. Tile 1/2 gives 60, 150, 75: 20 + 40, 30 + 120 and 3 * 25.
QColor colourOf(quint32 x, quint32 y)
{
    return QColor::fromRgb(int((20 + x * 40) % 256), int((30 + y * 60) % 256), int((x + y) * 25 % 256));
}

} // namespace

// The orvanto-export program as a user runs it, and the package in the GDAL tools.
class TestExportTool : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the test of the same name once for each row. Where a row names a package it
    // includes a.mbtiles, the file the test then looks for.
    void badArgumentsEndWithOneLineAndStatusTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("no package") << QStringList{QStringLiteral("osm")};
        QTest::newRow("too many") << QStringList{QStringLiteral("osm"), QStringLiteral("a.mbtiles"),
                                                 QStringLiteral("b.mbtiles")};
        // 31 is one above the highest zoom allowed.
        QTest::newRow("zoom beyond 30") << QStringList{QStringLiteral("--zoom"), QStringLiteral("5-31"),
                                                       QStringLiteral("osm"), QStringLiteral("a.mbtiles")};
        QTest::newRow("zoom turned around")
            << QStringList{QStringLiteral("--zoom=7-3"), QStringLiteral("osm"), QStringLiteral("a.mbtiles")};
        QTest::newRow("box of three numbers")
            << QStringList{QStringLiteral("--bbox"), QStringLiteral("1,2,3"), QStringLiteral("osm"),
                           QStringLiteral("a.mbtiles")};
        // West and east are both 10. Only equal edges are the mistake here, as a west greater than
        // east is a valid box across the date line.
        QTest::newRow("box without width")
            << QStringList{QStringLiteral("--bbox"), QStringLiteral("10,50,10,55"), QStringLiteral("osm"),
                           QStringLiteral("a.mbtiles")};
        // Split at the commas this gives four numbers, 13, 08, 52 and 33, which could pass for a
        // box, so counting them is not enough to refuse it.
        QTest::newRow("box with decimal commas")
            << QStringList{QStringLiteral("--bbox"), QStringLiteral("13,08,52,33"), QStringLiteral("osm"),
                           QStringLiteral("a.mbtiles")};
        // Here the commas give six parts instead of four.
        QTest::newRow("box with a comma as decimal point")
            << QStringList{QStringLiteral("--bbox"), QStringLiteral("5,5,47,10,10,55"), QStringLiteral("osm"),
                           QStringLiteral("a.mbtiles")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour"), QStringLiteral("jpg"),
                                                       QStringLiteral("osm"), QStringLiteral("a.mbtiles")};
        QTest::newRow("unknown format") << QStringList{QStringLiteral("--format"), QStringLiteral("gif"),
                                                       QStringLiteral("osm"), QStringLiteral("a.mbtiles")};
        QTest::newRow("quality beyond 100")
            << QStringList{QStringLiteral("--format"), QStringLiteral("jpg"), QStringLiteral("--quality"),
                           QStringLiteral("101"),      QStringLiteral("osm"), QStringLiteral("a.mbtiles")};
        // A background is accepted with jpg, as the format test below shows, but is an error with
        // webp.
        QTest::newRow("background for webp")
            << QStringList{QStringLiteral("--format"), QStringLiteral("webp"), QStringLiteral("--background"),
                           QStringLiteral("#ffffff"),  QStringLiteral("osm"),  QStringLiteral("a.mbtiles")};
        // The option comes last, so there is no following word that could be taken as its value.
        QTest::newRow("option without its value")
            << QStringList{QStringLiteral("osm"), QStringLiteral("a.mbtiles"), QStringLiteral("--name")};
        // The form with "=" does supply a value, but an empty one.
        QTest::newRow("empty name") << QStringList{QStringLiteral("--name="), QStringLiteral("osm"),
                                                   QStringLiteral("a.mbtiles")};
        // Each value is valid alone; the repetition is what must be refused, rather than one of
        // them winning silently.
        QTest::newRow("option twice")
            << QStringList{QStringLiteral("--zoom"), QStringLiteral("1"),   QStringLiteral("--zoom"),
                           QStringLiteral("2"),      QStringLiteral("osm"), QStringLiteral("a.mbtiles")};
    }
    void badArgumentsEndWithOneLineAndStatusTwo()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir folder;
        // A usable tree lies where the rows' "osm" points, so a row cannot fail merely because its
        // tiles are missing.
        writeTreeTile(folder.path() + QStringLiteral("/osm"), 0, 0, 0, solidTile(Qt::green));
        const Run result = runExport(arguments, folder.path());
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.out.isEmpty());
        // Prefix, final newline and a count of one newline together mean exactly one line, with no
        // usage text after it.
        QVERIFY2(result.err.startsWith("orvanto-export: ") && result.err.endsWith('\n') &&
                     result.err.count('\n') == 1,
                 result.err.constData());
        // The refusal must come before a package is created.
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("a.mbtiles"))));
    }

    void helpAndVersionAreGerman()
    {
        // Help and version need neither tree nor package. They go to standard output with status
        // 0, while argument errors go to standard error with status 2.
        const Run help = runExport({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.startsWith("Aufruf: orvanto-export [--zoom MIN-MAX] [--bbox W,S,O,N]"),
                 help.out.constData());
        QVERIFY(help.out.contains("Rückgabewert"));
        const Run version = runExport({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        // The version macro is a string literal, joined to its neighbours at compile time.
        QCOMPARE(version.out, QByteArray("orvanto-export " ORVANTO_VERSION "\n"));
    }

    void summaryAndStatusTellWhetherThePackageWasWritten()
    {
        QTemporaryDir folder;
        const QString tree = folder.filePath(QStringLiteral("osm/osm"));
        const QString package = folder.filePath(QStringLiteral("karte.mbtiles"));
        for (quint32 x = 0; x < 2; ++x)
            for (quint32 y = 0; y < 2; ++y)
                writeTreeTile(tree, 1, x, y, solidTile(colourOf(x, y)));
        // The first 100 bytes of a PNG stand for a tile cut off while being stored.
        writeTreeTile(tree, 2, 3, 3, solidTile(Qt::red).left(100));

        // A skipped tile is reported but is no failure: the four whole tiles are written and the
        // status stays 0.
        const Run written = runExport({tree, package});
        QCOMPARE(written.exitCode, 0);
        QVERIFY2(written.out.startsWith("Paket geschrieben: " + package.toUtf8() + " (4 Kacheln, "),
                 written.out.constData());
        QVERIFY2(written.out.contains("  Zoom 1: 4 Kacheln\n"), written.out.constData());
        QVERIFY2(written.out.contains("übersprungen: 1,"), written.out.constData());
        // The comparison is exact, so it also shows that no progress text reaches a standard error
        // that is a pipe.
        QCOMPARE(written.err,
                 "orvanto-export: übersprungen: " + tree.toUtf8() + "/2/3/3.png (kein vollständiges PNG)\n");

        // A second run into the same package adds to it. --zoom 2 leaves out the four tiles of
        // zoom 1, and the cut tile is still unusable, so one tile is added and the package holds 4
        // + 1 = 5.
        writeTreeTile(tree, 2, 1, 1, solidTile(Qt::blue));
        const Run updated = runExport({QStringLiteral("--zoom"), QStringLiteral("2"), tree, package});
        QCOMPARE(updated.exitCode, 0);
        QVERIFY2(updated.out.startsWith("Paket ergänzt: " + package.toUtf8() + " (1 Kachel, "),
                 updated.out.constData());
        QCOMPARE(PackageReader(package).tiles().size(), 5);

        // An existing file that is no database must be refused and kept byte for byte. The status
        // is 1 here, for an export that failed, not 2 as for bad arguments.
        const QString notes = folder.filePath(QStringLiteral("notizen.mbtiles"));
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keine Datenbank\n");
        file.close();
        const Run refused = runExport({tree, notes});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(refused.out.isEmpty());
        QVERIFY2(
            refused.err.endsWith("ist kein MBTiles-Paket (keine SQLite-Datenbank) und bleibt unverändert\n"),
            refused.err.constData());
        QCOMPARE(readFile(notes), QByteArray("keine Datenbank\n"));
    }

    // Another map type's folder into a package: refused, the package as it was; allowed by
    // --update-other or when --name names the package.
    void updateOfAnotherMapTypesPackageIsRefused()
    {
        QTemporaryDir folder;
        // The package's name comes from the tree's last folder, here "osm" or "sat", unless --name
        // gives another.
        const QString osm = folder.filePath(QStringLiteral("osm/osm"));
        const QString sat = folder.filePath(QStringLiteral("osm/sat"));
        const QString package = folder.filePath(QStringLiteral("karte.mbtiles"));
        // Both trees have a tile at 1/0/0, so an update replaces that one and adds only 1/1/0.
        writeTreeTile(osm, 1, 0, 0, solidTile(Qt::green));
        writeTreeTile(sat, 1, 0, 0, solidTile(Qt::blue));
        writeTreeTile(sat, 1, 1, 0, solidTile(Qt::blue));
        QCOMPARE(runExport({osm, package}).exitCode, 0);
        const QByteArray before = readFile(package);
        const Run refused = runExport({sat, package});
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.err, "orvanto-export: " + package.toUtf8() +
                                  " heißt \"osm\", nicht \"sat\": das Paket eines anderen Kartentyps bleibt "
                                  "unverändert (--update-other ergänzt es trotzdem)\n");
        QCOMPARE(readFile(package), before);
        // --name osm makes the new tiles match the package's name, so the update is accepted
        // although the folder is "sat".
        QCOMPARE(runExport({QStringLiteral("--name"), QStringLiteral("osm"), sat, package}).exitCode, 0);
        QCOMPARE(PackageReader(package).metadata().value(QStringLiteral("name")), QStringLiteral("osm"));
        // --update-other lets the differing name pass, but the package keeps its own.
        QCOMPARE(runExport({QStringLiteral("--update-other"), sat, package}).exitCode, 0);
        QCOMPARE(PackageReader(package).metadata().value(QStringLiteral("name")), QStringLiteral("osm"));
        // Two places are in use after both updates, 1/0/0 and 1/1/0; a third tile would mean that
        // the shared place was stored twice.
        QCOMPARE(PackageReader(package).tiles().size(), 2);
    }

    // --format jpg and webp re-encode the tiles, the metadata says which; a tile with transparent
    // pixels stays PNG for JPEG unless a background is given. A package of one format takes no other.
    void tilesAreReEncodedForTheFormatAsked_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("opaqueStart");
        QTest::addColumn<QByteArray>("transparentStart");
        // The formats are told apart by their first bytes. The escape \x89 ends before the P, as P
        // is no hexadecimal digit.
        const QByteArray png("\x89PNG");
        const QByteArray jpeg("\xff\xd8\xff");
        QTest::newRow("default: byte copy") << QStringList{} << "png" << png << png;
        // The transparent tile stays PNG although the package's metadata says jpg.
        QTest::newRow("jpg") << QStringList{QStringLiteral("--format"), QStringLiteral("jpg")} << "jpg"
                             << jpeg << png;
        QTest::newRow("jpg on a background")
            << QStringList{QStringLiteral("--format"),     QStringLiteral("jpg"),
                           QStringLiteral("--background"), QStringLiteral("#ffffff"),
                           QStringLiteral("--quality"),    QStringLiteral("60")}
            << "jpg" << jpeg << jpeg;
        // A WebP file is a RIFF container, hence its first four bytes. It can hold transparency,
        // so both tiles are converted.
        QTest::newRow("webp") << QStringList{QStringLiteral("--format=webp")} << "webp" << QByteArray("RIFF")
                              << QByteArray("RIFF");
    }
    void tilesAreReEncodedForTheFormatAsked()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, format);
        QFETCH(QByteArray, opaqueStart);
        QFETCH(QByteArray, transparentStart);
        QTemporaryDir folder;
        const QString tree = folder.filePath(QStringLiteral("osm/sat"));
        const QString package = folder.filePath(QStringLiteral("sat.mbtiles"));
        // The noise tile is opaque and the blue one has alpha 100, so each run covers both
        // branches of the conversion.
        writeTreeTile(tree, 1, 0, 0, noiseTile(7));
        writeTreeTile(tree, 1, 1, 0, solidTile(QColor(0, 0, 255, 100)));
        const Run result = runExport(options + QStringList{tree, package});
        QCOMPARE(result.exitCode, 0);
        const PackageReader reader(package);
        QCOMPARE(reader.metadata().value(QStringLiteral("format")), format);
        const QMap<PackageTile, QByteArray> tiles = reader.tiles();
        // MBTiles counts rows from the south, the tree from the north: row = 2^zoom - 1 - y. At
        // zoom 1, y 0 becomes row 1.
        const QByteArray opaque = tiles.value(PackageTile{1, 0, 1});
        const QByteArray transparent = tiles.value(PackageTile{1, 1, 1});
        QVERIFY2(opaque.startsWith(opaqueStart), opaque.left(8).toHex().constData());
        QVERIFY2(transparent.startsWith(transparentStart), transparent.left(8).toHex().constData());
        // Without a format option the tile must be the file's very bytes. Otherwise only its size
        // is compared, since lossy encoding changes the pixels.
        if (format == u"png")
            QCOMPARE(opaque, readFile(tree + QStringLiteral("/1/0/0.png")));
        else
            QVERIFY(QImage::fromData(opaque).size() == QSize(256, 256));
        // Blue with alpha 100 over white leaves red at 255 * (255 - 100) / 255 = 155. The margin
        // of 8 allows for JPEG's loss.
        if (options.contains(QStringLiteral("--background")))
            QVERIFY(qAbs(QImage::fromData(transparent).pixelColor(10, 10).red() - 155) <
                    8); // blue on white, lossy

        // Another format into this package: refused, the package as it was.
        const QByteArray before = readFile(package);
        // Picks a format the package does not have: jpg for a png package, and no option, which
        // means png, for jpg and webp.
        const QStringList other =
            format == u"png" ? QStringList{QStringLiteral("--format"), QStringLiteral("jpg")} : QStringList{};
        const Run refused = runExport(other + QStringList{tree, package});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("Format"), refused.err.constData());
        QCOMPARE(readFile(package), before);
    }

    // West > east: the tiles on both sides of the date line, none between.
    void boxAcrossTheDateLineTakesBothSides()
    {
        QTemporaryDir folder;
        const QString tree = folder.filePath(QStringLiteral("osm/osm"));
        const QString package = folder.filePath(QStringLiteral("pazifik.mbtiles"));
        // Zoom 3 has eight columns of 45 degrees. Column 7 reaches from 135 to 180 and column 0
        // from -180 to -135, so both touch the box; columns 1 and 3 lie outside it.
        for (const quint32 x : {0u, 1u, 3u, 7u})
            writeTreeTile(tree, 3, x, 3, solidTile(colourOf(x, 3)));
        const Run result =
            runExport({QStringLiteral("--bbox"), QStringLiteral("170,-10,-170,10"), tree, package});
        QCOMPARE(result.exitCode, 0);
        QList<qint64> columns;
        // keys() returns a list of its own, which the loop keeps alive after the temporary reader
        // and map are gone. It is sorted by zoom, column and row, so the columns come out
        // ascending.
        for (const PackageTile& tile : PackageReader(package).tiles().keys())
            columns << tile.column;
        QCOMPARE(columns, (QList<qint64>{0, 7}));
    }

    void progressIsShownOnATerminalOnly()
    {
        QTemporaryDir folder;
        const QString tree = folder.filePath(QStringLiteral("osm/osm"));
        // Rows 0 to 3 are the whole of one column at zoom 2, which gives the four tiles that the
        // progress text must count.
        for (quint32 y = 0; y < 4; ++y)
            writeTreeTile(tree, 2, 1, y, solidTile(colourOf(1, y)));
        const auto [shown, exitCode] = runOnTerminal({tree, folder.filePath(QStringLiteral("a.mbtiles"))});
        QCOMPARE(exitCode, 0);
        // Each progress text starts with a return to the line's beginning. The last output returns
        // once more and erases the line with ESC [K, so no remains stand before the shell's
        // prompt.
        QVERIFY2(shown.startsWith("\r") && shown.contains("4 von 4 Kacheln, ") && shown.endsWith("\r\x1b[K"),
                 shown.constData());

        // The same export with standard error on a pipe. It goes into a new package, so this is
        // again a first export and not an update.
        const Run piped = runExport({tree, folder.filePath(QStringLiteral("b.mbtiles"))});
        QCOMPARE(piped.exitCode, 0);
        QVERIFY2(piped.err.isEmpty(), piped.err.constData());
    }

    // GDAL reads the package as a raster: the extent of the tiles, and each tile's pixels at its place.
    void gdalReadsThePackage()
    {
        // findExecutable gives an empty string for a missing tool, and the test then fails rather
        // than being skipped.
        const QString gdalinfo = QStandardPaths::findExecutable(QStringLiteral("gdalinfo"));
        const QString translate = QStandardPaths::findExecutable(QStringLiteral("gdal_translate"));
        QVERIFY2(!gdalinfo.isEmpty() && !translate.isEmpty(), "gdal-bin is missing (scripts/install-deps)");
        QTemporaryDir folder;
        const QString tree = folder.filePath(QStringLiteral("osm/osm"));
        const QString package = folder.filePath(QStringLiteral("karte.mbtiles"));
        // At zoom 3 column 4 begins at 4 * 45 - 180 = 0 degrees, so the two columns span 0 to 90
        // degrees east.
        const TileRange range{3, 4, 5, 2, 4}; // two columns east of the meridian, three rows
        for (quint32 x = range.xMin; x <= range.xMax; ++x)
            for (quint32 y = range.yMin; y <= range.yMax; ++y)
                writeTreeTile(tree, 3, x, y, solidTile(colourOf(x, y)));
        QCOMPARE(runExport({tree, package}).exitCode, 0);

        const Run info = run(gdalinfo, {QStringLiteral("-json"), package});
        QCOMPARE(info.exitCode, 0);
        const QJsonObject report = QJsonDocument::fromJson(info.out).object();
        QCOMPARE(report.value(QStringLiteral("driverShortName")).toString(), QStringLiteral("MBTiles"));
        // wgs84Extent is a GeoJSON polygon: the first entry of its coordinates is the outer ring,
        // a list of points with longitude before latitude.
        const QJsonArray corners = report.value(QStringLiteral("wgs84Extent"))
                                       .toObject()
                                       .value(QStringLiteral("coordinates"))
                                       .toArray()
                                       .at(0)
                                       .toArray();
        QVERIFY(!corners.isEmpty());
        // The box starts inside out, with west at 180 and east at -180, so the first corner sets
        // all four edges and later ones can only widen it.
        GeoBox extent{180, 90, -180, -90};
        for (const QJsonValue corner : corners) {
            const double longitude = corner.toArray().at(0).toDouble();
            const double latitude = corner.toArray().at(1).toDouble();
            extent = GeoBox{qMin(extent.west, longitude), qMin(extent.south, latitude),
                            qMax(extent.east, longitude), qMax(extent.north, latitude)};
        }
        // The edges are compared within 1e-4 degrees, about 11 metres, because the report gives
        // rounded numbers after a conversion from the map's projection.
        const GeoBox expected = boxOfTiles(range);
        QVERIFY2(qAbs(extent.west - expected.west) < 1e-4 && qAbs(extent.east - expected.east) < 1e-4 &&
                     qAbs(extent.south - expected.south) < 1e-4 && qAbs(extent.north - expected.north) < 1e-4,
                 info.out.constData());

        const QString image = folder.filePath(QStringLiteral("karte.png"));
        const Run converted = run(
            translate, {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("PNG"), package, image});
        QCOMPARE(converted.exitCode, 0);
        const QImage pixels(image);
        // GDAL must cut the raster to the tiles present: 512 x 768 pixels, not the 2048 x 2048 of
        // the whole world at zoom 3.
        QCOMPARE(pixels.size(), QSize(2 * 256, 3 * 256));
        for (quint32 x = range.xMin; x <= range.xMax; ++x)
            for (quint32 y = range.yMin; y <= range.yMax; ++y) {
                // The image's top row is the northernmost, as in the tree, so y needs no turning
                // here. Tile 5/3 starts at left 256, top 256.
                const int left = int(x - range.xMin) * 256;
                const int top = int(y - range.yMin) * 256;
                // The centre and two points one pixel inside opposite corners: a tile shifted by a
                // few pixels would show its neighbour's colour at one of them. The tiles were
                // copied and PNG loses nothing, so the colours must match exactly.
                for (const QPoint& point : {QPoint(left + 1, top + 1), QPoint(left + 128, top + 128),
                                            QPoint(left + 254, top + 254)})
                    QCOMPARE(pixels.pixelColor(point).rgb(), colourOf(x, y).rgb());
            }
    }
};

QTEST_MAIN(TestExportTool)
#include "test_export_tool.moc"
