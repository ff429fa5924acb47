/*
 * Checks an index of stored map tiles against small trees of zoom/x/y.png files on disk. The
 * table-driven tests build the same fixture in a new temporary folder for each row, open an index
 * on it and ask one question: is a tile stored, how many lie in a range, or which lower zoom has a
 * tile covering this one. The remaining tests look at a missing tree, at files that come and go,
 * and at a folder that cannot be listed. Since lookups answer from what was read before, those
 * that change the tree call refresh() before they expect a new answer.
 */
#include "core/geo/TileArea.h"
#include "core/tiles/TileIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lets a TileRange travel through a test table, where values are stored as QVariant. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(TileRange)

namespace {

// Creates the missing folders on the way. The file is closed when the function returns, so its
// content is on disk before the caller asks the index again.
void writeFile(const QString& path, const QByteArray& content = "tile")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QVERIFY leaves this function only: the test is marked as failed, but the caller carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A map type with zoom 0, the whole of zoom 1, two columns of zoom 3 and one tile at zoom 18, plus
// names the tree never writes.
void makeFixture(const QString& dir)
{
    writeFile(dir + QStringLiteral("/0/0/0.png"));
    // Zoom 1 is complete with 4 tiles. Zoom 3 has rows 5 and 6 in column 2 and row 0 in column 5,
    // so 3 tiles; the counts expected below come from here.
    for (const char* tile :
         {"1/0/0", "1/0/1", "1/1/0", "1/1/1", "3/2/5", "3/2/6", "3/5/0", "18/140000/90000"})
        writeFile(dir + u'/' + QLatin1String(tile) + QStringLiteral(".png"));
    // Each name misses the form in one respect: a further ending, another file type, a leading
    // zero, letters, a sign. The last one also gives zoom 2 a folder that holds no tile.
    for (const char* junk : {"3/2/7.png.tmp", "3/2/8.jpg", "3/2/09.png", "3/2/x.png", "3/2/-1.png",
                             "3/07/1.png", "3/notes/1.png", "2/readme.txt"})
        writeFile(dir + u'/' + QLatin1String(junk));
}

} // namespace

class TestTileIndex final : public QObject {
    Q_OBJECT

private slots:
    void indexHoldsTheTilesOfTheTree_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<quint32>("x");
        QTest::addColumn<quint32>("y");
        QTest::addColumn<bool>("stored");
        QTest::newRow("zoom 0") << 0 << 0u << 0u << true;
        QTest::newRow("zoom 1, last tile") << 1 << 1u << 1u << true;
        QTest::newRow("zoom 3, stored") << 3 << 2u << 6u << true;
        QTest::newRow("zoom 3, other column") << 3 << 5u << 0u << true;
        QTest::newRow("zoom 3, missing in a column") << 3 << 2u << 4u << false;
        QTest::newRow("zoom 3, missing column") << 3 << 3u << 5u << false;
        QTest::newRow("zoom 18") << 18 << 140000u << 90000u << true;
        QTest::newRow("zoom without folder") << 2 << 0u << 0u << false;
        QTest::newRow("temporary file") << 3 << 2u << 7u << false;
        QTest::newRow("not a PNG name") << 3 << 2u << 8u << false;
        // "09.png" must not be read as row 9, nor the folder "07" as column 7, or two names could
        // stand for one tile.
        QTest::newRow("leading zero in y") << 3 << 2u << 9u << false;
        QTest::newRow("leading zero in x") << 3 << 7u << 1u << false;
        // A zoom above 30 is answered with false, like a tile that is not stored.
        QTest::newRow("beyond zoom 30") << 31 << 0u << 0u << false;
    }
    void indexHoldsTheTilesOfTheTree()
    {
        QFETCH(int, zoom);
        QFETCH(quint32, x);
        QFETCH(quint32, y);
        QFETCH(bool, stored);
        QTemporaryDir dir;
        makeFixture(dir.path() + QStringLiteral("/osm"));
        TileIndex index(dir.path() + QStringLiteral("/osm"));
        QCOMPARE(index.contains(zoom, x, y), stored);
        // Names that are no tiles are passed over and do not count as unreadable.
        QVERIFY(index.allReadable());
    }

    void storedTilesOfARangeAreCounted_data()
    {
        // The numbers are zoom, first and last column, first and last row, with both ends
        // included: {3, 2, 5, 6, 7} covers columns 2 to 5 and rows 6 to 7 and finds 3/2/6 only.
        QTest::addColumn<TileRange>("range");
        QTest::addColumn<quint64>("present");
        QTest::newRow("whole zoom 1") << TileRange{1, 0, 1, 0, 1} << quint64(4);
        QTest::newRow("part of zoom 1") << TileRange{1, 1, 1, 0, 1} << quint64(2);
        QTest::newRow("zoom 3, both columns") << TileRange{3, 0, 7, 0, 7} << quint64(3);
        QTest::newRow("zoom 3, rows cut") << TileRange{3, 2, 5, 6, 7} << quint64(1);
        QTest::newRow("zoom 3, no column inside") << TileRange{3, 3, 4, 0, 7} << quint64(0);
        // The range has 262144 columns and as many rows, close to 69 billion places for one stored
        // tile, so counting has to go by what is stored and not by place.
        QTest::newRow("zoom 18, far wider than its columns")
            << TileRange{18, 0, 262143, 0, 262143} << quint64(1);
        QTest::newRow("zoom without folder") << TileRange{2, 0, 3, 0, 3} << quint64(0);
    }
    void storedTilesOfARangeAreCounted()
    {
        QFETCH(TileRange, range);
        QFETCH(quint64, present);
        QTemporaryDir dir;
        makeFixture(dir.path() + QStringLiteral("/osm"));
        TileIndex index(dir.path() + QStringLiteral("/osm"));
        QCOMPARE(index.countPresent(range), present);
    }

    void nearestLowerZoomHoldsTheCoveringTile_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<quint32>("x");
        QTest::addColumn<quint32>("y");
        QTest::addColumn<int>("lower");
        // Each zoom down halves column and row: 2/3/3 lies in 1/1/1, which is stored.
        QTest::newRow("below zoom 1") << 2 << 3u << 3u << 1;
        QTest::newRow("below zoom 3") << 5 << 9u << 21u << 3;
        // 3/3/5 lies in 2/1/2, which is missing, and then in 1/0/1, which is stored.
        QTest::newRow("zoom 3 gap falls back to zoom 1") << 3 << 3u << 5u << 1;
        // Two zooms down, 560001 / 4 and 360003 / 4 give 140000 and 90000 without the remainder,
        // the one tile of zoom 18.
        QTest::newRow("deep below zoom 18") << 20 << 560001u << 360003u << 18;
        QTest::newRow("zoom 0 has nothing lower") << 0 << 0u << 0u << -1;
    }
    void nearestLowerZoomHoldsTheCoveringTile()
    {
        QFETCH(int, zoom);
        QFETCH(quint32, x);
        QFETCH(quint32, y);
        QFETCH(int, lower);
        QTemporaryDir dir;
        makeFixture(dir.path() + QStringLiteral("/osm"));
        TileIndex index(dir.path() + QStringLiteral("/osm"));
        QCOMPARE(index.nearestLowerZoom(zoom, x, y), lower);
    }

    void missingMapTypeIsAnEmptyTree()
    {
        QTemporaryDir dir;
        TileIndex index(dir.path() + QStringLiteral("/none"));
        QVERIFY(!index.contains(0, 0, 0));
        QCOMPARE(index.countPresent(TileRange{4, 0, 15, 0, 15}), quint64(0));
        // A folder that does not exist counts as empty, not as unreadable.
        QVERIFY(index.allReadable());
        QVERIFY(!index.refresh());
    }

    // Lookups answer from what was read: a tile appears only when refresh() reads its folder again.
    void indexFollowsTilesAsTheyArrive()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/osm");
        makeFixture(root);
        TileIndex index(root);
        // This count and the lookup at zoom 4 come before the new files, so that the index has
        // already read both places, one full and one missing.
        QCOMPARE(index.countPresent(TileRange{3, 0, 7, 0, 7}), quint64(3));
        QVERIFY(!index.contains(4, 1, 1));
        QVERIFY(!index.refresh());

        writeFile(root + QStringLiteral("/3/2/4.png")); // into a column already read
        writeFile(root + QStringLiteral("/3/6/6.png")); // a new column
        writeFile(root + QStringLiteral("/4/1/1.png")); // a new zoom
        QVERIFY(!index.contains(3, 2, 4));
        QList<TileIndex::ColumnNumber> changed;
        QVERIFY(index.refresh(&changed));
        QVERIFY(index.contains(3, 2, 4));
        QVERIFY(index.contains(3, 6, 6));
        QVERIFY(index.contains(4, 1, 1));
        QCOMPARE(index.countPresent(TileRange{3, 0, 7, 0, 7}), quint64(5));
        // Three files arrived, but only column 2 of zoom 3 had been read before and is reported.
        // The new column 6 and the new zoom 4 are found without being listed.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).zoom, 3);
        QCOMPARE(changed.at(0).x, 2u);

        QVERIFY(QFile::remove(root + QStringLiteral("/3/5/0.png")));
        // Emptied so that the size below counts this refresh alone.
        changed.clear();
        QVERIFY(index.refresh(&changed));
        QVERIFY(!index.contains(3, 5, 0));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).x, 5u);

        // A tile written anew (into a temporary file, then renamed over the old one) changes its column.
        writeFile(root + QStringLiteral("/3/6/6.png.new"), "newer");
        // QFile::rename() does not replace an existing file, so the old tile is moved aside first.
        QVERIFY(QFile::rename(root + QStringLiteral("/3/6/6.png"), root + QStringLiteral("/3/6/6.png.old")));
        QVERIFY(QFile::rename(root + QStringLiteral("/3/6/6.png.new"), root + QStringLiteral("/3/6/6.png")));
        QVERIFY(QFile::remove(root + QStringLiteral("/3/6/6.png.old")));
        changed.clear();
        QVERIFY(index.refresh(&changed));
        // The column holds the same single tile name before and after. It is reported all the
        // same, so a change is more than a tile coming or going.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).x, 6u);
        QVERIFY(index.contains(3, 6, 6));
    }

    void folderThatCannotBeReadIsNoted()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/osm");
        makeFixture(root);
        writeFile(root + QStringLiteral("/5")); // a file where the folder of zoom 5 belongs
        TileIndex index(root);
        QVERIFY(!index.contains(5, 0, 0));
        // Something is there but cannot be listed as a folder, which is told apart from a zoom
        // that is simply missing.
        QVERIFY(!index.allReadable());
        QVERIFY(QFile::remove(root + QStringLiteral("/5")));
        writeFile(root + QStringLiteral("/5/0/0.png"));
        // Reads the place again, which both finds the new tile and takes back the note about the
        // failure.
        index.refresh();
        QVERIFY(index.allReadable());
        QVERIFY(index.contains(5, 0, 0));
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestTileIndex)
#include "test_tile_index.moc"
