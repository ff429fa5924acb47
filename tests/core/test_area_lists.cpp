// An area's tiles split into request lists, and which of them a tile tree holds already.
#include "core/fetch/AreaLists.h"
#include "core/storage/TilePresence.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Lets a test-data column hold a list of ranges; addColumn and QFETCH carry their values by
// metatype.
Q_DECLARE_METATYPE(QList<TileRange>)

namespace {

// Every tile of the ranges, in the order the lists give them.
QList<TileNumber> allTiles(const QList<TileRange>& ranges)
{
    // Both ends of a range count, and y runs inside x: x 2 to 4 with y 1 to 3 at zoom 3 gives
    // 3/2/1, 3/2/2, 3/2/3, 3/3/1 and so on to 3/4/3.
    QList<TileNumber> tiles;
    for (const TileRange& range : ranges)
        for (quint32 x = range.xMin; x <= range.xMax; ++x)
            for (quint32 y = range.yMin; y <= range.yMax; ++y)
                tiles.append({range.zoom, x, y});
    return tiles;
}

// Makes an empty file root/mapType/zoom/x/y.png, so the tests rest on the file's existence and not
// on its content. A failing QVERIFY leaves this helper but not the test that called it.
void storeTile(const QString& root, const QString& mapType, const TileNumber& tile)
{
    const QString dir = QStringLiteral("%1/%2/%3/%4").arg(root, mapType).arg(tile.zoom).arg(tile.x);
    QVERIFY(QDir().mkpath(dir));
    QFile file(QStringLiteral("%1/%2.png").arg(dir).arg(tile.y));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestAreaLists : public QObject {
    Q_OBJECT

private slots:
    void listsTakeEveryTileOnceInOrder_data()
    {
        QTest::addColumn<QList<TileRange>>("ranges");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("sizes");

        const TileRange z0{0, 0, 0, 0, 0};
        const TileRange z3{3, 2, 4, 1, 3}; // 9 tiles
        const TileRange z4{4, 4, 8, 2, 7}; // 30 tiles
        QTest::newRow("one tile") << QList<TileRange>{z0} << 5 << QList<int>{1};
        QTest::newRow("fits in one list") << QList<TileRange>{z3} << 9 << QList<int>{9};
        QTest::newRow("one more than a list") << QList<TileRange>{z3} << 8 << QList<int>{8, 1};
        // The parentheses make ten ones, for 1 + 9 tiles; braces would make a list of the two
        // numbers 10 and 1.
        QTest::newRow("a list per tile") << QList<TileRange>{z0, z3} << 1 << QList<int>(10, 1);
        // Lists run on across ranges: the first takes the single tile of z0 and six of z3. 1 + 9 +
        // 30 = 40 tiles fill five lists of 7 and leave 5.
        QTest::newRow("lists across zooms")
            << QList<TileRange>{z0, z3, z4} << 7 << QList<int>{7, 7, 7, 7, 7, 5};
        // 200 x 200 = 40000 tiles, and 40000 - 32767 = 7233.
        QTest::newRow("the program's limit")
            << QList<TileRange>{TileRange{9, 0, 199, 0, 199}} << 32767 << QList<int>{32767, 7233};
    }

    void listsTakeEveryTileOnceInOrder()
    {
        QFETCH(QList<TileRange>, ranges);
        QFETCH(int, limit);
        QFETCH(QList<int>, sizes);

        AreaLists lists(ranges);
        const QList<TileNumber> expected = allTiles(ranges);
        QCOMPARE(lists.total(), quint64(expected.size()));
        // The number of lists is rounded up: 9 tiles at a limit of 8 need 2.
        QCOMPARE(listsFor(lists.total(), limit), quint64(sizes.size()));
        QList<TileNumber> listed;
        QList<int> seenSizes;
        while (!lists.atEnd()) {
            const QList<TileNumber> list = lists.nextList(limit);
            seenSizes.append(int(list.size()));
            listed += list;
            QCOMPARE(lists.walked(), quint64(listed.size()));
        }
        QCOMPARE(seenSizes, sizes);
        QVERIFY(listed == expected);
        QVERIFY(lists.nextList(limit).isEmpty());
    }

    // Stored tiles are passed over and do not count against a list's limit.
    void storedTilesArePassedOver()
    {
        QTemporaryDir root;
        const TileRange range{5, 10, 13, 20, 24}; // 20 tiles
        const QList<TileNumber> tiles = allTiles({range});
        QList<TileNumber> missing;
        // Indices 0, 3, 6, 9 to 15 and 18 are stored, 11 tiles, which leaves 9 missing. The run of
        // seven from 9 to 15 is longer than a list of 4, so one call has to walk past it to fill
        // its list.
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            if (i % 3 == 0 || (i >= 10 && i < 15))
                storeTile(root.path(), QStringLiteral("osm"), tiles[i]);
            else
                missing.append(tiles[i]);
        }
        storeTile(root.path(), QStringLiteral("other"), tiles[1]); // another map type's tile
        AreaLists lists({range});
        QList<TileNumber> listed;
        while (!lists.atEnd()) {
            TilePresence presence(root.path(), QStringLiteral("osm"));
            const QList<TileNumber> list =
                lists.nextList(4, [&](const TileNumber& tile) { return presence.isStored(tile); });
            QVERIFY(list.size() <= 4);
            listed += list;
        }
        QVERIFY(listed == missing);
        // Passed-over tiles count as walked: 9 listed and 11 stored make 20.
        QCOMPARE(lists.walked(), quint64(20));
    }

    void presenceReadsTheTileTree()
    {
        QTemporaryDir root;
        storeTile(root.path(), QStringLiteral("Straßen"), {12, 2200, 1343});
        QVERIFY(
            QDir().mkpath(root.filePath(QStringLiteral("Straßen/12/2200/1344.png")))); // a folder, no tile
        TilePresence presence(root.path() + u'/', QStringLiteral("Straßen"));
        QVERIFY(presence.isStored({12, 2200, 1343}));
        QVERIFY(!presence.isStored({12, 2200, 1344}));
        QVERIFY(!presence.isStored({12, 2201, 1343}));
        QVERIFY(!presence.isStored({11, 2200, 1343}));
        // Asked again after another column and another zoom, the first tile must still be found.
        QVERIFY(presence.isStored({12, 2200, 1343}));
        // A name that differs in case and has ss for ß is another map type.
        QVERIFY(!TilePresence(root.path(), QStringLiteral("strassen")).isStored({12, 2200, 1343}));
    }
};

QTEST_GUILESS_MAIN(TestAreaLists)
#include "test_area_lists.moc"
