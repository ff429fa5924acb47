// What a conditional request for a tile is built from: the stored tile's time, the URL's scheme and
// the date as HTTP writes it.
#include "core/transfer/TileFreshness.h"

#include <QDir>
#include <QRandomGenerator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// A small file with the given modification time.
bool writeTileFile(const QString& file, timespec modified)
{
    // QFile's destructor closes the file on the early return, so a failed open or a short write
    // leaves no open handle.
    QFile tile(file);
    if (!tile.open(QIODevice::WriteOnly) || tile.write("png") != 3)
        return false;
    // Closing flushes QFile's buffer. It has to happen before the time is set, because a later
    // flush would be a new write and move the modification time to now.
    tile.close();
    // utimensat() takes the access time first and the modification time second; UTIME_OMIT leaves
    // the access time as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    return ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0;
}
} // namespace

// Qt Test calls a slot named with _data first to fill a table, then runs the slot of the same name
// once for each row. QFETCH finds a column by its name and needs the type given to addColumn().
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
        // This value does not fit a signed 32-bit time, which ends at 2147483647.
        QTest::newRow("past 2038") << qint64(4102444800) << QByteArray("Fri, 01 Jan 2100 00:00:00 GMT");
        // 253402300800 is the first second of the year 10000. The fixed form has room for four
        // year digits, so the expected result is an empty array rather than a longer date.
        QTest::newRow("five-digit year") << qint64(253402300800) << QByteArray();
    }

    void httpDateIsTheFixedForm()
    {
        QFETCH(qint64, seconds);
        QFETCH(QByteArray, date);
        QCOMPARE(httpDate(seconds), date);
    }

    // Every date reads as libcurl reads it, in the fixed form and in the others.
    void httpDatesReadAsLibcurlReadsThem_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The texts mix the fixed form with days that do not exist (29 Feb 2023), second 60, hour
        // 24, a wrong weekday, a trailing space and older formats. No expected value stands beside
        // them, since libcurl supplies it when the test runs.
        for (const char* text :
             {"Thu, 01 Jan 1970 00:00:00 GMT", "Sun, 06 Nov 1994 08:49:37 GMT", "Thu, 29 Feb 2024 12:34:56 GMT",
              "Wed, 01 Mar 2023 00:00:00 GMT", "Wed, 29 Feb 2023 10:00:00 GMT", "Mon, 31 Apr 2023 10:00:00 GMT",
              "Fri, 01 Jan 2100 00:00:00 GMT", "Tue, 29 Feb 2000 23:59:59 GMT", "Fri, 31 Dec 9999 23:59:59 GMT",
              "Wed, 31 Dec 1969 23:59:59 GMT", "Sun, 06 Nov 1994 08:49:60 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
              "Sun, 06 Nov 1994 08:49:37 gmt", "Sun, 6 Nov 1994 08:49:37 GMT", "Xyz, 06 Nov 1994 08:49:37 GMT",
              "Sun, 00 Nov 1994 08:49:37 GMT", "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT ",
              "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 +0200",
              "", "yesterday"})
            QTest::newRow(text) << QByteArray(text);
    }

    void httpDatesReadAsLibcurlReadsThem()
    {
        QFETCH(QByteArray, text);
        const time_t libcurl = curl_getdate(text.constData(), nullptr);
        // curl_getdate() reports failure as -1, which becomes nullopt here so that both sides
        // compare as optionals.
        QCOMPARE(parseHttpDate(text.constData()), libcurl == -1 ? std::nullopt : std::optional<qint64>(libcurl));
    }

    void httpDateReadsBackWhatItWrote()
    {
        // The fixed seed gives the same 20000 dates on each run, so a failure can be repeated.
        QRandomGenerator random(17);
        for (int k = 0; k < 20000; ++k) {
            // The upper bound is exclusive: the largest value drawn is 253402300799, the last
            // second that httpDate() can write with a four-digit year.
            const qint64 seconds = qint64(random.bounded(quint64(253402300800)));
            QCOMPARE(parseHttpDate(httpDate(seconds).constData()), std::optional<qint64>(seconds));
        }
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
        // The nanoseconds are one short of a full second, so rounding would give 1600000001. The
        // expected 1600000000 shows that the fraction is dropped.
        QVERIFY(writeTileFile(tile, {1600000000, 999999999}));
        QCOMPARE(storedTileTime(tile), std::optional<qint64>(1600000000));

        QCOMPARE(storedTileTime(dir.filePath(QStringLiteral("2.png"))), std::nullopt);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("3.png")));
        QCOMPARE(storedTileTime(dir.filePath(QStringLiteral("3.png"))), std::nullopt);
        // The link leads to a valid tile, so a lookup that followed it would return 1600000000.
        // The entry itself has to be examined, not its target.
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
        // The folder exists but the tile does not. This answer must not settle later questions
        // about the same folder, as 2.png shows below.
        QCOMPARE(times.timeOf(there, there + QStringLiteral("1.png")), std::nullopt);
        // This first question is what fixes the folder as missing for the rest of the list.
        QCOMPARE(times.timeOf(missing, missing + QStringLiteral("1.png")), std::nullopt);
        QVERIFY(writeTileFile(there + QStringLiteral("2.png"), {1600000000, 0}));
        QCOMPARE(times.timeOf(there, there + QStringLiteral("2.png")), std::optional<qint64>(1600000000));
        QVERIFY(QDir().mkpath(missing));
        QVERIFY(writeTileFile(missing + QStringLiteral("2.png"), {1600000000, 0}));
        // Folder and tile are both on disk by now, yet the answer stays nullopt because the folder
        // was missing when first asked about.
        QCOMPARE(times.timeOf(missing, missing + QStringLiteral("2.png")), std::nullopt);
        QVERIFY(QFile::link(there + QStringLiteral("2.png"), there + QStringLiteral("3.png")));
        QCOMPARE(times.timeOf(there, there + QStringLiteral("3.png")), std::nullopt);
        // Clearing drops what was remembered about folders, so the same question now finds the
        // tile written above.
        times.clear();
        QCOMPARE(times.timeOf(missing, missing + QStringLiteral("2.png")), std::optional<qint64>(1600000000));
    }
};

QTEST_MAIN(TestTileFreshness)
#include "test_tile_freshness.moc"
