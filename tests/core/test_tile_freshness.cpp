// What a conditional request for a tile is built from: the stored tile's time, the URL's scheme and
// the date as HTTP writes it.
#include "core/transfer/TileFreshness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
// A small file with the given modification time.
bool writeTileFile(const QString& file, timespec modified)
{
    QFile tile(file);
    if (!tile.open(QIODevice::WriteOnly) || tile.write("png") != 3)
        return false;
    tile.close();
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    return ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0;
}
} // namespace

class TestTileFreshness : public QObject {
    Q_OBJECT

private slots:
    void httpDateIsTheFixedForm_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QByteArray>("date");
        QTest::newRow("epoch") << qint64(0) << QByteArray("Thu, 01 Jan 1970 00:00:00 GMT");
        QTest::newRow("example of the HTTP standard")
            << qint64(784111777) << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT");
        QTest::newRow("leap day") << qint64(1709210096) << QByteArray("Thu, 29 Feb 2024 12:34:56 GMT");
        QTest::newRow("last second of a year")
            << qint64(1704067199) << QByteArray("Sun, 31 Dec 2023 23:59:59 GMT");
        QTest::newRow("past 2038") << qint64(4102444800) << QByteArray("Fri, 01 Jan 2100 00:00:00 GMT");
        QTest::newRow("five-digit year") << qint64(253402300800) << QByteArray();
    }

    void httpDateIsTheFixedForm()
    {
        QFETCH(qint64, seconds);
        QFETCH(QByteArray, date);
        QCOMPARE(httpDate(seconds), date);
    }

    void schemesThatAskConditionally_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("conditional");
        QTest::newRow("http") << QStringLiteral("http://h/1/0/0.png") << true;
        QTest::newRow("https, upper case") << QStringLiteral("HTTPS://h/1/0/0.png") << true;
        QTest::newRow("ftp") << QStringLiteral("ftp://h/1/0/0.png") << false;
        QTest::newRow("ftps") << QStringLiteral("ftps://h/1/0/0.png") << false;
        QTest::newRow("http in the path only") << QStringLiteral("ftp://h/http://x") << false;
    }

    void schemesThatAskConditionally()
    {
        QFETCH(QString, url);
        QFETCH(bool, conditional);
        QCOMPARE(asksConditionally(url), conditional);
    }

    // A regular file gives its modification time to the second; nothing else is a stored tile.
    void storedTileTimeOfEachKindOfEntry()
    {
        QTemporaryDir dir;
        const QString tile = dir.filePath(QStringLiteral("1.png"));
        QVERIFY(writeTileFile(tile, {1600000000, 999999999}));
        QCOMPARE(storedTileTime(tile), std::optional<qint64>(1600000000));

        QCOMPARE(storedTileTime(dir.filePath(QStringLiteral("2.png"))), std::nullopt);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("3.png")));
        QCOMPARE(storedTileTime(dir.filePath(QStringLiteral("3.png"))), std::nullopt);
        QVERIFY(QFile::link(tile, dir.filePath(QStringLiteral("4.png"))));
        QCOMPARE(storedTileTime(dir.filePath(QStringLiteral("4.png"))), std::nullopt);
    }

    // Within a list, the tiles of a folder missing at the first question are never looked up;
    // those of a folder that is there are, each time. A new list asks again.
    void storedTileTimesOfOneList()
    {
        QTemporaryDir dir;
        const QString there = dir.filePath(QStringLiteral("14/1/"));
        const QString missing = dir.filePath(QStringLiteral("14/2/"));
        QVERIFY(QDir().mkpath(there));
        StoredTileTimes times;
        QCOMPARE(times.timeOf(there, there + QStringLiteral("1.png")), std::nullopt);
        QCOMPARE(times.timeOf(missing, missing + QStringLiteral("1.png")), std::nullopt);
        QVERIFY(writeTileFile(there + QStringLiteral("2.png"), {1600000000, 0}));
        QCOMPARE(times.timeOf(there, there + QStringLiteral("2.png")), std::optional<qint64>(1600000000));
        QVERIFY(QDir().mkpath(missing));
        QVERIFY(writeTileFile(missing + QStringLiteral("2.png"), {1600000000, 0}));
        QCOMPARE(times.timeOf(missing, missing + QStringLiteral("2.png")), std::nullopt);
        QVERIFY(QFile::link(there + QStringLiteral("2.png"), there + QStringLiteral("3.png")));
        QCOMPARE(times.timeOf(there, there + QStringLiteral("3.png")), std::nullopt);
        times.clear();
        QCOMPARE(times.timeOf(missing, missing + QStringLiteral("2.png")), std::optional<qint64>(1600000000));
    }
};

QTEST_MAIN(TestTileFreshness)
#include "test_tile_freshness.moc"
