#include "core/geo/TileArea.h"
#include "package/TileExport.h"
#include "package/TilePackage.h"
#include "support/FileContent.h"
#include "support/TileImages.h"
#include "support/TileTrees.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using ZoomCounts = QMap<int, qint64>;

namespace {

// Red follows the zoom, green the column and blue the row. The factors 37 and 53 are odd, so 256
// neighbouring columns or rows get 256 different values; tile 3/2/5 gives 100, 74 and 265 - 256 =
// 9.
QColor colourOf(int zoom, quint32 x, quint32 y)
{
    return QColor::fromRgb(int(40 + zoom * 20), int(x * 37 % 256), int(y * 53 % 256));
}

// A temporary folder with a map type's tree and the package beside it.
struct Fixture {
    QTemporaryDir dir;
    QString tree() const { return dir.path() + QStringLiteral("/osm/osm"); }
    QString package() const { return dir.path() + QStringLiteral("/osm.mbtiles"); }
    // Everything in the package's folder but the tree.
    QStringList besidePackage() const
    {
        // Hidden entries count too, so journals and temporary files next to the package show up.
        QStringList names =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The whole osm folder goes, so further trees that a test puts below it do not appear
        // either.
        names.removeAll(QStringLiteral("osm"));
        return names;
    }

    void writeSolid(int zoom, quint32 x, quint32 y)
    {
        writeTreeTile(tree(), zoom, x, y, solidTile(colourOf(zoom, x, y)));
    }
    ExportRequest request() const
    {
        ExportRequest request;
        request.dir = tree();
        request.file = package();
        return request;
    }
    // The tree as the package should hold it: tile_row counted from the south.
    QMap<PackageTile, QByteArray> expectedTiles(const QString& root) const
    {
        QMap<PackageTile, QByteArray> tiles;
        for (const QString& zoom : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& x : QDir(root + u'/' + zoom).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                for (const QString& y :
                     QDir(root + u'/' + zoom + u'/' + x).entryList({QStringLiteral("*.png")})) {
                    const int z = zoom.toInt();
                    const qint64 row = (qint64(1) << z) - 1 - y.chopped(4).toLongLong();
                    tiles.insert(PackageTile{z, x.toLongLong(), row},
                                 readFile(QStringLiteral("%1/%2/%3/%4").arg(root, zoom, x, y)));
                }
        return tiles;
    }
};

// Runs the export in a child process that is killed by SIGKILL once killAt tiles are done.
bool exportKilledAfter(const ExportRequest& request, qint64 killAt)
{
    // The child does not return into the test: it dies by the signal or leaves through _exit().
    // SIGKILL cannot be caught, so no destructor or rollback runs, just as in a crash.
    const pid_t child = ::fork();
    if (child == 0) {
        ExportHooks hooks;
        hooks.progress = [killAt](qint64 done, qint64) {
            // Compared for equality: killAt must be a value the export reports, or the child
            // finishes and the function returns false.
            if (done == killAt)
                ::raise(SIGKILL);
            return true;
        };
        exportTileTree(request, hooks);
        ::_exit(0);
    }
    int status = 0;
    // child > 0 is tested first, because waitpid() with the -1 of a failed fork would wait for an
    // arbitrary child. True means that the kill really happened, not that the export merely ended.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

// Compares numbers instead of text, as the package may round or format them in its own way. A
// failed check returns from this helper and is recorded, but the calling test goes on.
void compareBox(const QString& text, const GeoBox& expected)
{
    const std::optional<GeoBox> box = parseBounds(text);
    QVERIFY2(box, qPrintable(text));
    QVERIFY2(qAbs(box->west - expected.west) < 1e-6 && qAbs(box->south - expected.south) < 1e-6 &&
                 qAbs(box->east - expected.east) < 1e-6 && qAbs(box->north - expected.north) < 1e-6,
             qPrintable(text));
}

// Plain minimum and maximum, so it suits boxes whose west is smaller than their east.
GeoBox unionOf(const GeoBox& a, const GeoBox& b)
{
    return GeoBox{qMin(a.west, b.west), qMin(a.south, b.south), qMax(a.east, b.east), qMax(a.north, b.north)};
}

} // namespace

// The export of a tile folder into an MBTiles package, read back through SQLite.
class TestTilePackage : public QObject {
    Q_OBJECT

private slots:
    void packageHoldsEveryTileByteForByte()
    {
        Fixture fixture;
        for (int zoom = 0; zoom <= 3; ++zoom)
            for (quint32 x = 0; x < (1u << zoom); ++x)
                for (quint32 y = 0; y < (1u << zoom); ++y)
                    fixture.writeSolid(zoom, x, y);
        // The single tile at zoom 9 also leaves zooms 4 to 8 empty, so gaps between the levels are
        // covered. The total is 1 + 4 + 16 + 64 + 1 = 86.
        writeTreeTile(fixture.tree(), 9, 300, 17, noiseTile(9, 600)); // larger than the first read

        const ExportResult result = exportTileTree(fixture.request());
        QVERIFY2(result.written, qPrintable(result.error));
        QVERIFY(!result.updated);
        // A zoom without tiles has no entry at all, not one with zero.
        QCOMPARE(result.tilesPerZoom, (QMap<int, qint64>{{0, 1}, {1, 4}, {2, 16}, {3, 64}, {9, 1}}));
        QCOMPARE(result.skipped, qint64(0));
        // The reported size has to be that of the finished file, not of some earlier stage.
        QCOMPARE(result.packageBytes, QFileInfo(fixture.package()).size());

        const PackageReader package(fixture.package());
        QVERIFY(package.isOpen());
        QCOMPARE(package.tiles().size(), 86);
        // Both maps hold the bytes as well as the positions, so an image encoded anew would be
        // noticed.
        QCOMPARE(package.tiles(), fixture.expectedTiles(fixture.tree()));
        QCOMPARE(package.integrity(), QStringLiteral("ok"));
        QCOMPARE(fixture.besidePackage(), QStringList{QStringLiteral("osm.mbtiles")});
    }

    void tileRowCountsFromTheSouth_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<quint32>("x");
        QTest::addColumn<quint32>("y");
        QTest::addColumn<qint64>("row");
        QTest::newRow("zoom 0") << 0 << 0u << 0u << qint64(0);
        QTest::newRow("zoom 1 north") << 1 << 1u << 0u << qint64(1);
        QTest::newRow("zoom 1 south") << 1 << 0u << 1u << qint64(0);
        QTest::newRow("zoom 3") << 3 << 2u << 5u << qint64(2);
        QTest::newRow("zoom 16") << 16 << 34000u << 22000u << qint64(43535);
        QTest::newRow("zoom 30 north edge") << 30 << 5u << 0u << qint64((1 << 30) - 1);
        QTest::newRow("zoom 30 south edge") << 30 << 5u << quint32((1u << 30) - 1) << qint64(0);
    }
    void tileRowCountsFromTheSouth()
    {
        QFETCH(int, zoom);
        QFETCH(quint32, x);
        QFETCH(quint32, y);
        QFETCH(qint64, row);
        Fixture fixture;
        fixture.writeSolid(zoom, x, y);
        const ExportResult result = exportTileTree(fixture.request());
        QVERIFY2(result.written, qPrintable(result.error));
        const QMap<PackageTile, QByteArray> tiles = PackageReader(fixture.package()).tiles();
        QCOMPARE(tiles.keys(), QList<PackageTile>{(PackageTile{zoom, qint64(x), row})});
        QCOMPARE(tiles.first(),
                 readFile(QStringLiteral("%1/%2/%3/%4.png").arg(fixture.tree()).arg(zoom).arg(x).arg(y)));
    }

    void metadataDescribesTheExportedTiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("attribution");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expectedName");
        // Without a name the package is called osm. In this fixture the tree's folder, the one
        // above it and the package file all bear that name, so the row does not tell which one is
        // used.
        QTest::newRow("nothing given") << QString() << QString() << QString() << QStringLiteral("osm");
        // Characters beyond ASCII show that the texts come through the database unharmed.
        QTest::newRow("texts given") << QStringLiteral("Wanderkarte")
                                     << QStringLiteral("© OpenStreetMap-Mitwirkende")
                                     << QStringLiteral("Kacheln für unterwegs")
                                     << QStringLiteral("Wanderkarte");
    }
    void metadataDescribesTheExportedTiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, attribution);
        QFETCH(QString, description);
        QFETCH(QString, expectedName);
        Fixture fixture;
        // Two zooms with different extents, so that bounds taken from one of them alone would be
        // wrong.
        for (quint32 x = 3; x <= 5; ++x)
            for (quint32 y = 6; y <= 7; ++y)
                fixture.writeSolid(4, x, y);
        fixture.writeSolid(6, 20, 40);
        ExportRequest request = fixture.request();
        request.name = name;
        request.attribution = attribution;
        request.description = description;
        const ExportResult result = exportTileTree(request);
        QVERIFY2(result.written, qPrintable(result.error));

        const PackageReader package(fixture.package());
        QCOMPARE(package.applicationId(), 0x4d504258);
        // A copy that take() empties key by key; what is left at the end would be an entry nobody
        // expects.
        QMap<QString, QString> metadata = package.metadata();
        QCOMPARE(metadata.take(QStringLiteral("name")), expectedName);
        QCOMPARE(metadata.take(QStringLiteral("format")), QStringLiteral("png"));
        QCOMPARE(metadata.take(QStringLiteral("type")), QStringLiteral("baselayer"));
        QCOMPARE(metadata.take(QStringLiteral("version")), QStringLiteral("1"));
        QCOMPARE(metadata.take(QStringLiteral("minzoom")), QStringLiteral("4"));
        QCOMPARE(metadata.take(QStringLiteral("maxzoom")), QStringLiteral("6"));
        // The zoom 4 tiles reach from -112.5 to -45 degrees and end at the equator. The zoom 6
        // tile lies within these longitudes but south of the equator, so it moves the southern
        // edge alone.
        const GeoBox bounds =
            unionOf(boxOfTiles(TileRange{4, 3, 5, 6, 7}), boxOfTiles(TileRange{6, 20, 20, 40, 40}));
        compareBox(metadata.take(QStringLiteral("bounds")), bounds);
        const QStringList center = metadata.take(QStringLiteral("center")).split(u',');
        QCOMPARE(center.size(), 3);
        // The middle of the united box, here (-112.5 - 45) / 2 = -78.75 degrees.
        QVERIFY(qAbs(center[0].toDouble() - (bounds.west + bounds.east) / 2) < 1e-6);
        QVERIFY(qAbs(center[1].toDouble() - (bounds.south + bounds.north) / 2) < 1e-6);
        // The third part of the centre is a zoom, expected to be the lowest one in the package.
        QCOMPARE(center[2], QStringLiteral("4"));
        // take() returns an empty string for an absent key, so with no texts given this holds
        // whether the entry is missing or empty.
        QCOMPARE(metadata.take(QStringLiteral("attribution")), attribution);
        QCOMPARE(metadata.take(QStringLiteral("description")), description);
        QVERIFY2(metadata.isEmpty(), qPrintable(QStringList(metadata.keys()).join(u' ')));
    }

    void zoomAndBoxSelectPartOfTheTree_data()
    {
        QTest::addColumn<std::optional<ZoomRange>>("zooms");
        QTest::addColumn<std::optional<GeoBox>>("box");
        QTest::addColumn<ZoomCounts>("tilesPerZoom");
        // An empty optional means no restriction, which is different from a range or box that
        // matches nothing.
        QTest::newRow("everything") << std::optional<ZoomRange>() << std::optional<GeoBox>()
                                    << QMap<int, qint64>{{0, 1}, {1, 4}, {2, 16}, {3, 64}, {4, 256}};
        QTest::newRow("zoom range") << std::optional(ZoomRange{2, 3}) << std::optional<GeoBox>()
                                    << QMap<int, qint64>{{2, 16}, {3, 64}};
        QTest::newRow("one zoom") << std::optional(ZoomRange{1, 1}) << std::optional<GeoBox>()
                                  << QMap<int, qint64>{{1, 4}};
        // At zoom 4 a tile is 22.5 degrees wide, so the box from 1 to 10 degrees still fits into a
        // single one, and so it does at the coarser zooms.
        QTest::newRow("box inside one tile")
            << std::optional<ZoomRange>() << std::optional(GeoBox{1, 1, 10, 10})
            << QMap<int, qint64>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
        // The box surrounds the point where four tiles meet from zoom 1 on, so each zoom gives two
        // columns by two rows.
        QTest::newRow("box across the equator and the meridian")
            << std::optional(ZoomRange{1, 3}) << std::optional(GeoBox{-10, -10, 10, 10})
            << QMap<int, qint64>{{1, 4}, {2, 4}, {3, 4}};
        // The tree ends at zoom 4, so nothing is selected and no package may appear.
        QTest::newRow("box beyond the zooms")
            << std::optional(ZoomRange{5, 8}) << std::optional(GeoBox{1, 1, 10, 10}) << QMap<int, qint64>{};
    }
    void zoomAndBoxSelectPartOfTheTree()
    {
        QFETCH(std::optional<ZoomRange>, zooms);
        QFETCH(std::optional<GeoBox>, box);
        // The alias is needed here: the comma in QMap<int, qint64> would split the macro's
        // argument.
        QFETCH(ZoomCounts, tilesPerZoom);
        Fixture fixture;
        // The whole world at five zooms, with the position written into each image.
        for (int zoom = 0; zoom <= 4; ++zoom)
            for (quint32 x = 0; x < (1u << zoom); ++x)
                for (quint32 y = 0; y < (1u << zoom); ++y)
                    writeTreeTile(fixture.tree(), zoom, x, y,
                                  tileImage(QStringLiteral("%1/%2/%3").arg(zoom).arg(x).arg(y)));
        ExportRequest request = fixture.request();
        request.zooms = zooms;
        request.box = box;
        const ExportResult result = exportTileTree(request);
        QCOMPARE(result.tilesPerZoom, tilesPerZoom);
        QCOMPARE(result.written, !tilesPerZoom.isEmpty());
        QCOMPARE(QFile::exists(fixture.package()), !tilesPerZoom.isEmpty());
        // The counts do not say whether the right tiles were chosen, so with a box the positions
        // are checked too. Without a box or a package there is nothing to look at.
        if (!box || !result.written)
            return;
        for (const PackageTile& tile : PackageReader(fixture.package()).tiles().keys()) {
            const TileRange range = tilesInBox(*box, tile.zoom);
            // Turns the package's row back into the tree's y, in which tilesInBox() counts.
            const qint64 y = (qint64(1) << tile.zoom) - 1 - tile.row;
            QVERIFY(tile.column >= range.xMin && tile.column <= range.xMax && y >= range.yMin &&
                    y <= range.yMax);
        }
    }

    void updateAddsReplacesAndWidens()
    {
        Fixture fixture;
        for (quint32 x = 1; x <= 2; ++x)
            for (quint32 y = 1; y <= 2; ++y)
                fixture.writeSolid(3, x, y);
        ExportRequest first = fixture.request();
        first.name = QStringLiteral("Erste");
        first.attribution = QStringLiteral("Kartendaten: Beispiel");
        QVERIFY(exportTileTree(first).written);
        QMap<PackageTile, QByteArray> expected = fixture.expectedTiles(fixture.tree());

        const QString second = fixture.dir.path() + QStringLiteral("/osm/neu");
        writeTreeTile(second, 3, 2, 2, solidTile(Qt::magenta));
        writeTreeTile(second, 5, 20, 21, solidTile(Qt::cyan));
        ExportRequest update = fixture.request();
        update.dir = second;
        update.updateOther = true; // another folder's name
        const ExportResult result = exportTileTree(update);
        QVERIFY2(result.written, qPrintable(result.error));
        QVERIFY(result.updated);
        QCOMPARE(result.tilesPerZoom, (QMap<int, qint64>{{3, 1}, {5, 1}}));
        expected.insert(fixture.expectedTiles(second));

        const PackageReader package(fixture.package());
        QCOMPARE(package.tiles(), expected);
        QCOMPARE(package.integrity(), QStringLiteral("ok"));
        const QMap<QString, QString> metadata = package.metadata();
        QCOMPARE(metadata.value(QStringLiteral("name")), QStringLiteral("Erste"));
        QCOMPARE(metadata.value(QStringLiteral("attribution")), QStringLiteral("Kartendaten: Beispiel"));
        QCOMPARE(metadata.value(QStringLiteral("minzoom")), QStringLiteral("3"));
        QCOMPARE(metadata.value(QStringLiteral("maxzoom")), QStringLiteral("5"));
        compareBox(metadata.value(QStringLiteral("bounds")),
                   unionOf(boxOfTiles(TileRange{3, 1, 2, 1, 2}), boxOfTiles(TileRange{5, 20, 20, 21, 21})));
        QCOMPARE(fixture.besidePackage(), QStringList{QStringLiteral("osm.mbtiles")});
    }

    void packageOfAnotherWriterIsUpdated_data()
    {
        QTest::addColumn<QString>("schema");
        // No index stops a second row for the same position, so replacing instead of adding
        // depends on the export.
        QTest::newRow("no unique index, no metadata table")
            << "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data "
               "BLOB);";
        // The journal mode is stored in the database file, so the export meets it when it opens
        // the package.
        QTest::newRow("write-ahead log") << "PRAGMA journal_mode = WAL;"
                                            "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, "
                                            "tile_row INTEGER, tile_data BLOB);";
        // Its tile has row 5 at zoom 3, which is y = 8 - 1 - 5 = 2, the position of the fixture's
        // 3/2/2, and must be replaced. The unique index lists the columns in another order, and
        // maxzoom has to rise from 1 to 4.
        QTest::newRow("metadata with its own index and a tile")
            << "CREATE TABLE metadata (name TEXT, value TEXT); CREATE UNIQUE INDEX name ON metadata (name);"
               "INSERT INTO metadata VALUES ('bounds', '-180,-85,180,85'), ('minzoom', '0'), ('maxzoom', "
               "'1');"
               "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data "
               "BLOB);"
               "CREATE UNIQUE INDEX tile_index ON tiles (tile_row, zoom_level, tile_column);"
               "INSERT INTO tiles VALUES (3, 2, 5, x'00');";
    }
    void packageOfAnotherWriterIsUpdated()
    {
        QFETCH(QString, schema);
        Fixture fixture;
        QVERIFY(executeSql(fixture.package(), schema));
        fixture.writeSolid(3, 2, 2);
        fixture.writeSolid(4, 0, 0);
        for (int run = 0; run < 2; ++run) { // the second run replaces every tile
            const ExportResult result = exportTileTree(fixture.request());
            QVERIFY2(result.written, qPrintable(result.error));
        }
        const PackageReader package(fixture.package());
        QCOMPARE(package.tiles(), fixture.expectedTiles(fixture.tree()));
        // None of the schemas sets an application id, so the export has to add it.
        QCOMPARE(package.applicationId(), 0x4d504258);
        QCOMPARE(package.metadata().value(QStringLiteral("format")), QStringLiteral("png"));
        QCOMPARE(package.metadata().value(QStringLiteral("maxzoom")), QStringLiteral("4"));
    }

    void foreignFileIsRefusedAndUntouched_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("schema");
        QTest::newRow("text") << QByteArray("Einkaufsliste\nBrot\n") << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
        QTest::newRow("cut database") << QByteArray("SQLite format 3\0\x10\0\x01\x01", 20) << QString();
        QTest::newRow("database without tiles") << QByteArray() << "CREATE TABLE orte (name TEXT);";
        QTest::newRow("tiles of another application")
            << QByteArray()
            << "PRAGMA application_id = 1196444487;"
               "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data "
               "BLOB);";
        QTest::newRow("tiles as a view")
            << QByteArray()
            << "CREATE TABLE map (z, x, y, id); CREATE TABLE images (id, data);"
               "CREATE VIEW tiles AS SELECT z AS zoom_level, x AS tile_column, "
               "y AS tile_row, data AS tile_data FROM map JOIN images USING (id);";
        QTest::newRow("JPEG package") << QByteArray()
                                      << "CREATE TABLE metadata (name TEXT, value TEXT);"
                                         "INSERT INTO metadata VALUES ('format', 'jpg');"
                                         "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, "
                                         "tile_row INTEGER, tile_data BLOB);";
        QTest::newRow("tiles without their columns")
            << QByteArray() << "CREATE TABLE tiles (z, x, y, image);";
        const QString mbtiles = QStringLiteral(
            "CREATE TABLE metadata (name TEXT, value TEXT);"
            "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);"
            "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);");
        QTest::newRow("trigger on the tiles")
            << QByteArray()
            << mbtiles + QStringLiteral("CREATE TRIGGER keep_one AFTER INSERT ON tiles BEGIN "
                                        "DELETE FROM tiles WHERE rowid <> new.rowid; END;");
        QTest::newRow("trigger on the metadata")
            << QByteArray()
            << mbtiles + QStringLiteral(
                             "CREATE TRIGGER credit AFTER INSERT ON metadata BEGIN "
                             "UPDATE metadata SET value = 'someone else' WHERE name = 'attribution'; END;");
        QTest::newRow("view beside the tables")
            << QByteArray() << mbtiles + QStringLiteral("CREATE VIEW newest AS SELECT * FROM tiles;");
        QTest::newRow("a tile twice") << QByteArray()
                                      << "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, "
                                         "tile_row INTEGER, tile_data BLOB);"
                                         "INSERT INTO tiles VALUES (1, 0, 0, x'00'), (1, 0, 0, x'01');";
    }
    void foreignFileIsRefusedAndUntouched()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, schema);
        Fixture fixture;
        if (schema.isEmpty()) {
            QFile file(fixture.package());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        } else {
            QVERIFY(executeSql(fixture.package(), schema));
        }
        const QByteArray before = readFile(fixture.package());
        fixture.writeSolid(2, 1, 1);

        const ExportResult result = exportTileTree(fixture.request());
        QVERIFY(!result.written);
        QVERIFY2(result.error.contains(fixture.package()), qPrintable(result.error));
        QCOMPARE(readFile(fixture.package()), before);
        QCOMPARE(fixture.besidePackage(), QStringList{QStringLiteral("osm.mbtiles")});
    }

    void fileThatIsNoWholePngIsSkippedAndNamed_data()
    {
        const QByteArray png = solidTile(Qt::blue);
        QByteArray badCrc = png;
        // XOR with a value other than zero is sure to change the byte. Length, signature and end
        // of the file stay right, so looking at those alone would not find the damage.
        badCrc[png.size() / 2] = char(badCrc[png.size() / 2] ^ 0x55);
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("cut") << png.left(png.size() - 10);
        QTest::newRow("broken chunk") << badCrc;
        // A proper image, but not in the format that the name .png promises.
        QTest::newRow("JPEG") << tileImage(QStringLiteral("a"), "JPEG");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("error page") << QByteArray("<html>404</html>");
    }
    void fileThatIsNoWholePngIsSkippedAndNamed()
    {
        QFETCH(QByteArray, content);
        Fixture fixture;
        // With one good tile beside the broken file, the export must still succeed and write that
        // tile.
        fixture.writeSolid(2, 1, 1);
        writeTreeTile(fixture.tree(), 2, 1, 2, content);
        QStringList named;
        ExportHooks hooks;
        hooks.skipped = [&named](const QString& path, const QString&) { named.append(path); };

        const ExportResult result = exportTileTree(fixture.request(), hooks);
        QVERIFY2(result.written, qPrintable(result.error));
        QCOMPARE(result.skipped, qint64(1));
        QCOMPARE(named, QStringList{fixture.tree() + QStringLiteral("/2/1/2.png")});
        // The good tile is y = 1 at zoom 2, so its row is 4 - 1 - 1 = 2.
        QCOMPARE(PackageReader(fixture.package()).tiles().keys(), QList<PackageTile>{(PackageTile{2, 1, 2})});
    }

    void namesOutsideTheTreeAndLinksArePassedOver()
    {
        Fixture fixture;
        fixture.writeSolid(1, 0, 0);
        const QByteArray png = solidTile(Qt::red);
        const QString root = fixture.tree();
        const QStringList outside = {
            QStringLiteral("1/0/a.png"),      QStringLiteral("1/0/2.png"),  QStringLiteral("1/0/1.PNG"),
            QStringLiteral("1/0/1.png.part"), QStringLiteral("1/0/01.png"), QStringLiteral("1/2/0.png"),
            QStringLiteral("31/0/0.png"),     QStringLiteral("01/0/0.png"), QStringLiteral("z/0/0.png")};
        for (const QString& path : outside) {
            QDir().mkpath(QFileInfo(root + u'/' + path).absolutePath());
            QFile file(root + u'/' + path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(png);
        }
        QDir().mkpath(root + QStringLiteral("/1/1"));
        QVERIFY(QFile::link(root + QStringLiteral("/1/0/0.png"), root + QStringLiteral("/1/1/1.png")));
        QVERIFY(QFile::link(root + QStringLiteral("/1"), root + QStringLiteral("/2")));
        QVERIFY(QFile::link(root + QStringLiteral("/1/0"), root + QStringLiteral("/0")));

        const ExportResult result = exportTileTree(fixture.request());
        QVERIFY2(result.written, qPrintable(result.error));
        QCOMPARE(result.tilesPerZoom, (QMap<int, qint64>{{1, 1}}));
        QCOMPARE(result.skipped, qint64(0));
        // root: 31, 01, z, link 2, link 0; 1: folder 2; 1/0: five names; 1/1: a link
        QCOMPARE(result.passedOver, qint64(12));
    }

    void treeWithoutTilesWritesNoPackage_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("empty folder") << true;
        QTest::newRow("no folder") << false;
    }
    void treeWithoutTilesWritesNoPackage()
    {
        QFETCH(bool, folderExists);
        Fixture fixture;
        if (folderExists)
            QDir().mkpath(fixture.tree());
        const ExportResult result = exportTileTree(fixture.request());
        QVERIFY(!result.written);
        // The message names the tree, since that is what the user has to correct, and not the
        // package.
        QVERIFY2(result.error.contains(fixture.tree()), qPrintable(result.error));
        // Not even an empty or temporary file may be left.
        QVERIFY(fixture.besidePackage().isEmpty());
    }

    void stoppedExportKeepsThePackageAsItWas_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new package") << false;
        QTest::newRow("update") << true;
    }
    void stoppedExportKeepsThePackageAsItWas()
    {
        QFETCH(bool, existing);
        Fixture fixture;
        fixture.writeSolid(1, 0, 0);
        if (existing)
            QVERIFY(exportTileTree(fixture.request()).written);
        const QByteArray before = readFile(fixture.package());
        for (quint32 y = 0; y < 8; ++y)
            fixture.writeSolid(3, 3, y);
        ExportHooks hooks;
        hooks.progress = [](qint64 done, qint64) { return done < 5; };

        const ExportResult result = exportTileTree(fixture.request(), hooks);
        QVERIFY(!result.written);
        QCOMPARE(QFile::exists(fixture.package()), existing);
        QCOMPARE(readFile(fixture.package()), before);
        QCOMPARE(fixture.besidePackage(),
                 existing ? QStringList{QStringLiteral("osm.mbtiles")} : QStringList());
    }

    void killedNewExportLeavesNothingUnderTheName()
    {
        Fixture fixture;
        for (quint32 y = 0; y < 32; ++y)
            writeTreeTile(fixture.tree(), 5, 7, y, noiseTile(y));
        // 20 of 32 tiles: the kill comes in the middle of the work, not before or after it.
        QVERIFY(exportKilledAfter(fixture.request(), 20));
        // The package's name may appear only once the package is complete, so a half-written one
        // cannot be taken for a whole one.
        QVERIFY(!QFile::exists(fixture.package()));

        // What the killed export left under its temporary name does not stand in the way of the next.
        const ExportResult result = exportTileTree(fixture.request());
        QVERIFY2(result.written, qPrintable(result.error));
        QCOMPARE(PackageReader(fixture.package()).tiles(), fixture.expectedTiles(fixture.tree()));
    }

    void killedUpdateLeavesTheOldPackage()
    {
        Fixture fixture;
        for (quint32 x = 0; x < 2; ++x)
            fixture.writeSolid(1, x, 0);
        QVERIFY(exportTileTree(fixture.request()).written);
        const QByteArray before = readFile(fixture.package());
        const QMap<PackageTile, QByteArray> oldTiles = PackageReader(fixture.package()).tiles();
        const QMap<QString, QString> oldMetadata = PackageReader(fixture.package()).metadata();
        QCOMPARE(readFile(fixture.package()), before);

        // More than the page cache holds: the update has written into the package when it is killed.
        const QString more = fixture.dir.path() + QStringLiteral("/osm/mehr");
        for (quint32 y = 0; y < 40; ++y)
            writeTreeTile(more, 6, 9, y, noiseTile(y, 512));
        ExportRequest update = fixture.request();
        update.dir = more;
        update.updateOther = true; // another folder's name
        QVERIFY(exportKilledAfter(update, 36));
        QVERIFY(readFile(fixture.package()) != before);
        QVERIFY(QFile::exists(fixture.package() + QStringLiteral("-journal")));

        const PackageReader package(fixture.package());
        QCOMPARE(package.tiles(), oldTiles);
        QCOMPARE(package.metadata(), oldMetadata);
        QCOMPARE(package.integrity(), QStringLiteral("ok"));
    }
};

// Qt Test runs the private slots in the order of their declaration, and a slot with a _data
// partner once for each of its rows, so a new test needs no registration here.
QTEST_GUILESS_MAIN(TestTilePackage)
#include "test_tile_package.moc"
