// An area's request lists written one after another into a real program folder: each made only once
// the previous one is taken, never over another caller's list.
#include "core/fetch/AreaListWriter.h"
#include "core/fetch/RequestFile.h"
#include "core/fetch/RequestWriter.h"
#include "support/FileContent.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Five tiles at zoom 4: x 2, y 0..4.
const QList<TileRange> column{{4, 2, 2, 0, 4}};

QByteArray listOf(std::initializer_list<quint32> ys)
{
    QList<TileNumber> tiles;
    for (quint32 y : ys)
        tiles.append({4, 2, y});
    return requestListText(QStringLiteral("osm"), tiles);
}

} // namespace

class TestAreaListWriter : public QObject {
    Q_OBJECT

private slots:
    void listsFollowOneAnotherOnceTaken()
    {
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        const QString requestFile = requestFilePath(programDir);
        QSet<quint32> stored{1};
        int testsMade = 0;
        AreaListWriter writer(programDir, QStringLiteral("osm"), column, 2, [&] {
            ++testsMade;
            return [&](const TileNumber& tile) { return stored.contains(tile.y); };
        });

        QCOMPARE(writer.next(), AreaListWriter::State::Ready);
        QVERIFY(writer.write());
        QCOMPARE(readFile(requestFile), listOf({0, 2}));
        QCOMPARE(writer.skipped(), quint64(1));
        QCOMPARE(writer.tilesTaken(), quint64(0));

        // Not taken yet: nothing is made, however often asked.
        QCOMPARE(writer.next(), AreaListWriter::State::Waiting);
        QCOMPARE(writer.next(), AreaListWriter::State::Waiting);
        QCOMPARE(testsMade, 1);

        // A tile stored meanwhile is passed over in the list made once the first is taken.
        stored.insert(3);
        QVERIFY(QFile::remove(requestFile));
        QCOMPARE(writer.next(), AreaListWriter::State::Ready);
        QCOMPARE(writer.tilesTaken(), quint64(2));
        QVERIFY(writer.write());
        QCOMPARE(readFile(requestFile), listOf({4}));
        QCOMPARE(writer.listTiles(), quint64(1));
        QVERIFY(writer.lists().atEnd());
        QCOMPARE(writer.next(), AreaListWriter::State::Waiting);

        QVERIFY(QFile::remove(requestFile));
        QCOMPARE(writer.next(), AreaListWriter::State::Through);
        QCOMPARE(writer.listsWritten(), 2);
        QCOMPARE(writer.tilesWritten(), quint64(3));
        QCOMPARE(writer.tilesTaken(), quint64(3));
        QCOMPARE(writer.skipped(), quint64(2));
        // Through stays through, whatever lies in the folder later.
        QVERIFY(writeRequestList(programDir, listOf({0})));
        QCOMPARE(writer.next(), AreaListWriter::State::Through);
        QCOMPARE(testsMade, 3);
    }

    // A list made ready is kept when another caller's list comes in before it, and written later.
    void anotherCallersListComesInBetween()
    {
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        AreaListWriter writer(programDir, QStringLiteral("osm"), column, 3);
        QCOMPARE(writer.next(), AreaListWriter::State::Ready);
        const QByteArray others = listOf({9});
        QVERIFY(writeRequestList(programDir, others));
        QVERIFY(!writer.write());
        QCOMPARE(writer.listsWritten(), 0);
        QCOMPARE(readFile(requestFilePath(programDir)), others);

        QVERIFY(QFile::remove(requestFilePath(programDir)));
        QCOMPARE(writer.next(), AreaListWriter::State::Ready);
        QVERIFY(writer.write());
        QCOMPARE(readFile(requestFilePath(programDir)), listOf({0, 1, 2}));
        QCOMPARE(writer.skipped(), quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestAreaListWriter)
#include "test_area_list_writer.moc"
