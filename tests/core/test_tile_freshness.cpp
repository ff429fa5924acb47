// What a conditional request for a tile is built from: the stored tile's time, its kept lifetime and
// ETag, the URL's scheme and the date as HTTP writes it.
#include "core/storage/TileFreshness.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
// Passed in wherever a function takes the current time, so expected values are exact and do not
// depend on the clock of the machine: a lifetime of 60 seconds ends at 1700000060 in each run.
constexpr qint64 now = 1700000000;

// Tells a header that was not sent from one sent without a value. The pointer refers to the bytes
// held by the argument, so that array has to outlive its use.
const char* orNull(const QByteArray& value)
{
    // constData() of a null QByteArray points to an empty string, not to nothing, so without this
    // test a missing header would look like an empty one.
    return value.isNull() ? nullptr : value.constData();
}

// Reads the time of the last change to the file's inode. The kernel moves it on when an extended
// attribute is written, which the modification time does not show, so two equal readings mean that
// no attribute was written in between.
timespec changeTime(const QString& file)
{
    // Zero-initialised, so the result is a defined zero time even if lstat fails.
    struct stat info {};
    ::lstat(QFile::encodeName(file).constData(), &info);
    // Because lstat is used, a symbolic link would give its own change time and not that of its
    // target.
    return info.st_ctim;
}

// A small file with the given modification time.
bool writeTileFile(const QString& file, timespec modified)
{
    // Returns false as soon as a step fails, so that callers can wrap it in QVERIFY and stop
    // before they compare times.
    QFile tile(file);
    if (!tile.open(QIODevice::WriteOnly) || tile.write("png") != 3)
        return false;
    // QFile holds the three bytes in its buffer until here. Closing later would write them after
    // the time was set and move the modification time to the present.
    tile.close();
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time, to the nanosecond.
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    return ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0;
}
} // namespace

// Slots ending in _data fill a table, and the slot of the same name without that ending runs once
// per row. The slots share no fields; those that need files make their own temporary folder, which
// is removed when the slot returns.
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
        // 4102444800 is more than 2147483647, the highest signed 32-bit number, so this row fails
        // if the seconds are narrowed on the way.
        QTest::newRow("past 2038") << qint64(4102444800) << QByteArray("Fri, 01 Jan 2100 00:00:00 GMT");
        // The first second of the year 10000 no longer fits the four digits of the form, so the
        // result is empty. One second less is still written, as the round trip below covers
        // numbers up to there.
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
        // The table gives no expected values, since the linked libcurl supplies them at run time.
        // Its rows change one thing each: a day the month does not have, a second of 60, an hour
        // of 24, a wrong weekday, a missing zero, a trailing space, the older date forms. Whether
        // such a text is accepted is libcurl's decision, and the parser has to follow it.
        QTest::addColumn<QByteArray>("text");
        for (const char* text : {"Thu, 01 Jan 1970 00:00:00 GMT",
                                 "Sun, 06 Nov 1994 08:49:37 GMT",
                                 "Thu, 29 Feb 2024 12:34:56 GMT",
                                 "Wed, 01 Mar 2023 00:00:00 GMT",
                                 "Wed, 29 Feb 2023 10:00:00 GMT",
                                 "Mon, 31 Apr 2023 10:00:00 GMT",
                                 "Fri, 01 Jan 2100 00:00:00 GMT",
                                 "Tue, 29 Feb 2000 23:59:59 GMT",
                                 "Fri, 31 Dec 9999 23:59:59 GMT",
                                 "Wed, 31 Dec 1969 23:59:59 GMT",
                                 "Sun, 06 Nov 1994 08:49:60 GMT",
                                 "Sun, 06 Nov 1994 24:00:00 GMT",
                                 "Sun, 06 Nov 1994 08:49:37 gmt",
                                 "Sun, 6 Nov 1994 08:49:37 GMT",
                                 "Xyz, 06 Nov 1994 08:49:37 GMT",
                                 "Sun, 00 Nov 1994 08:49:37 GMT",
                                 "Sun, 32 Nov 1994 08:49:37 GMT",
                                 "Sun, 06 Nov 1994 08:49:37 GMT ",
                                 "Sunday, 06-Nov-94 08:49:37 GMT",
                                 "Sun Nov  6 08:49:37 1994",
                                 "Sun, 06 Nov 1994 08:49:37 +0200",
                                 "",
                                 "yesterday"})
            QTest::newRow(text) << QByteArray(text);
    }

    void httpDatesReadAsLibcurlReadsThem()
    {
        QFETCH(QByteArray, text);
        // libcurl reports an unreadable date as -1, which becomes nullopt below. The second before
        // the epoch is also -1 as a number, so the row for 31 Dec 1969 sits right where a time and
        // a failure could be confused.
        const time_t libcurl = curl_getdate(text.constData(), nullptr);
        QCOMPARE(parseHttpDate(text.constData()),
                 libcurl == -1 ? std::nullopt : std::optional<qint64>(libcurl));
    }

    void httpDateReadsBackWhatItWrote()
    {
        // The fixed seed gives the same 20000 times in each run, so a failure can be repeated.
        QRandomGenerator random(17);
        for (int k = 0; k < 20000; ++k) {
            // The bound itself is excluded. The highest possible value is 253402300799, the last
            // second of the year 9999, and httpDate() therefore has a date to write for each
            // number drawn.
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

    void answerValidityFromItsHeaders_data()
    {
        QTest::addColumn<QByteArray>("cacheControl"); // a null value: the header is not sent
        QTest::addColumn<QByteArray>("expires");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QByteArray>("age");
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<qint64>("lifetime"); // fresh until now + this; -1: asked each time
        QTest::addColumn<QByteArray>("keptEtag");
        // A default-constructed array is null, which orNull() turns into a null pointer. The
        // "empty values" row uses QByteArray("") instead, which is empty but not null, to stand
        // for headers sent without a value.
        const QByteArray none;
        // Plays the Date of a server whose clock runs an hour behind, or of an answer that is an
        // hour old.
        const QByteArray hourAgo = httpDate(now - 3600);
        QTest::newRow("max-age") << QByteArray("max-age=86400") << none << none << none << none
                                 << qint64(86400) << QByteArray();
        // Directive names are read without regard to case, the number may stand in quotes, and
        // spaces before a comma do not spoil it.
        QTest::newRow("max-age among others, quoted, upper case")
            << QByteArray("public, MAX-AGE=\"600\" ,immutable") << none << none << none
            << QByteArray("\"v1\"") << qint64(600) << QByteArray("\"v1\"");
        // Time already spent in caches on the way is taken off: 3600 - 600 leaves 3000 seconds
        // from now.
        QTest::newRow("max-age less the Age") << QByteArray("max-age=3600") << none << none
                                              << QByteArray("600") << none << qint64(3000) << QByteArray();
        // 3600 - 7200 is below zero, which gives no lifetime at all and not a fresh-until in the
        // past.
        QTest::newRow("max-age used up by the Age")
            << QByteArray("max-age=3600") << none << none << QByteArray("7200") << none << qint64(-1)
            << QByteArray();
        // A lifetime of zero also counts as none. The ETag is still kept, since the next request
        // can be conditional.
        QTest::newRow("max-age=0") << QByteArray("max-age=0") << none << none << none << QByteArray("\"a\"")
                                   << qint64(-1) << QByteArray("\"a\"");
        QTest::newRow("no-cache keeps the ETag")
            << QByteArray("no-cache") << none << none << none << QByteArray("W/\"weak\"") << qint64(-1)
            << QByteArray("W/\"weak\"");
        // Unlike no-cache, no-store drops the ETag too, and the max-age beside it is ignored.
        QTest::newRow("no-store keeps nothing") << QByteArray("no-store, max-age=600") << none << none << none
                                                << QByteArray("\"a\"") << qint64(-1) << QByteArray();
        // no-cache wins although max-age stands first, so the whole header has to be read before a
        // lifetime is settled.
        QTest::newRow("no-cache beside max-age") << QByteArray("max-age=86400, no-cache") << none << none
                                                 << none << none << qint64(-1) << QByteArray();
        // Values that contradict each other are not ranked. Neither 60 nor 86400 is used, and the
        // tile is asked for each time.
        QTest::newRow("two different max-ages") << QByteArray("max-age=60, max-age=86400") << none << none
                                                << none << none << qint64(-1) << QByteArray();
        // Expires would allow 86400 seconds, but it has no say once max-age is there.
        QTest::newRow("max-age over Expires") << QByteArray("max-age=60") << httpDate(now + 86400) << none
                                              << none << none << qint64(60) << QByteArray();
        // The lifetime is Expires less Date, here (now + 82800) - (now - 3600) = 86400, counted
        // from the local now. Comparing Expires with the local clock would give 82800.
        QTest::newRow("Expires relative to Date") << none << httpDate(now - 3600 + 86400) << hourAgo << none
                                                  << none << qint64(86400) << QByteArray();
        // With no Date to compare with, now takes its place.
        QTest::newRow("Expires without Date")
            << none << httpDate(now + 500) << none << none << none << qint64(500) << QByteArray();
        QTest::newRow("Expires in the past")
            << none << httpDate(now - 1) << none << none << none << qint64(-1) << QByteArray();
        // "0" is no date, and an Expires that cannot be read means expired.
        QTest::newRow("Expires 0") << none << QByteArray("0") << hourAgo << none << none << qint64(-1)
                                   << QByteArray();
        // A max-age that is present but unreadable still shuts out Expires, so the 500 seconds are
        // not used.
        QTest::newRow("unreadable max-age, Expires ahead")
            << QByteArray("max-age=soon") << httpDate(now + 500) << none << none << none << qint64(-1)
            << QByteArray();
        QTest::newRow("negative max-age")
            << QByteArray("max-age=-5") << none << none << none << none << qint64(-1) << QByteArray();
        QTest::newRow("max-age without value")
            << QByteArray("max-age") << none << none << none << none << qint64(-1) << QByteArray();
        // The number is too long for 64 bits. It is capped at 2147483648 seconds, about 68 years,
        // and neither wraps round nor counts as unreadable.
        QTest::newRow("max-age past 68 years") << QByteArray("max-age=99999999999999999999999") << none
                                               << none << none << none << qint64(2147483648) << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x01=,,= ;max-age=\x7f,\xff\xfe") << QByteArray("\x01")
                                 << QByteArray("x") << QByteArray("\xff") << none << qint64(-1)
                                 << QByteArray();
        QTest::newRow("empty values") << QByteArray("") << QByteArray("") << QByteArray("") << QByteArray("")
                                      << QByteArray("") << qint64(-1) << QByteArray();
        // The ETag goes back to the server inside a request header, where a line break would begin
        // another header. The whole value is dropped, not cut at the break.
        QTest::newRow("ETag with a line break")
            << none << none << none << none << QByteArray("\"a\"\r\nX-Evil: 1") << qint64(-1) << QByteArray();
        QTest::newRow("ETag of 1025 bytes")
            << none << none << none << none << QByteArray(1025, 'e') << qint64(-1) << QByteArray();
    }

    void answerValidityFromItsHeaders()
    {
        QFETCH(QByteArray, cacheControl);
        QFETCH(QByteArray, expires);
        QFETCH(QByteArray, date);
        QFETCH(QByteArray, age);
        QFETCH(QByteArray, etag);
        QFETCH(qint64, lifetime);
        QFETCH(QByteArray, keptEtag);
        // The pointers borrow from the arrays fetched above, which live until the slot returns.
        const TileValidity validity = answerValidity(orNull(cacheControl), orNull(expires), orNull(date),
                                                     orNull(age), orNull(etag), now);
        QCOMPARE(validity.freshUntil, lifetime < 0 ? std::nullopt : std::optional<qint64>(now + lifetime));
        QCOMPARE(validity.etag, keptEtag);
    }

    void retryAfterInSecondsFromNow_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("seconds"); // -1: unreadable
        // Both forms of the header end as seconds from now: a plain number is taken as it is, a
        // date has now subtracted from it.
        QTest::newRow("delay-seconds") << QByteArray("120") << qint64(120);
        QTest::newRow("delay-seconds with spaces") << QByteArray(" 5 ") << qint64(5);
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        QTest::newRow("HTTP date ahead") << httpDate(now + 300) << qint64(300);
        // A date that has passed is readable and means no wait, so it gives 0. The "-5" of the
        // next row is not a valid number of seconds and gives nothing.
        QTest::newRow("HTTP date in the past") << httpDate(now - 300) << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
        QTest::newRow("fraction") << QByteArray("1.5") << qint64(-1);
        QTest::newRow("words") << QByteArray("soon, maybe") << qint64(-1);
        QTest::newRow("empty") << QByteArray("") << qint64(-1);
        QTest::newRow("bytes above ASCII") << QByteArray("\xff\xfe\x01") << qint64(-1);
    }

    void retryAfterInSecondsFromNow()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, seconds);
        QCOMPARE(retryAfterSeconds(value.constData(), now),
                 seconds < 0 ? std::nullopt : std::optional<qint64>(seconds));
        // A header that was not sent is a null pointer and reads like an unreadable one. This does
        // not depend on the row and is simply repeated with each.
        QCOMPARE(retryAfterSeconds(nullptr, now), std::nullopt);
    }

    // Kept on the open file, read back by path, changed by a later answer; only a regular file whose
    // fresh-until lies ahead is fresh.
    void validityKeptWithTheTileFile()
    {
        // The steps below build on each other, as each starts from the attributes the one before
        // left on the tile.
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/3/1/");
        QVERIFY(QDir().mkpath(folder));
        const QString tile = folder + QStringLiteral("2.png");
        // A modification time far from the present shows further down that the condition uses the
        // file's time and not the time of the test.
        QVERIFY(writeTileFile(tile, {1600000000, 0}));
        {
            const int fd = ::open(QFile::encodeName(tile).constData(), O_WRONLY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            keepValidity(fd, {now + 60, "\"v1\""});
            ::close(fd);
        }
        // A null buffer of size 0 asks for the attribute's length only. ENOTSUP means the file
        // system cannot hold such attributes; any other failure goes on to the comparison below
        // and fails there.
        if (::lgetxattr(QFile::encodeName(tile).constData(), "user.orvanto.etag", nullptr, 0) < 0 &&
            errno == ENOTSUP)
            QSKIP("the temporary folder's file system has no extended attributes");
        QCOMPARE(keptValidity(tile), (TileValidity{now + 60, "\"v1\""}));
        StoredTileTimes times;
        QVERIFY(times.isFresh(folder, tile, now));
        // The end is exclusive: at now + 60 itself the tile is no longer fresh.
        QVERIFY(!times.isFresh(folder, tile, now + 60));
        QCOMPARE(times.conditionOf(folder, tile), (TileCondition{1600000000, "\"v1\""}));

        // The same validity again leaves the file as it is.
        const timespec changed = changeTime(tile);
        QTest::qWait(20); // a change time of its own for a write, should there be one
        updateValidity(tile, {now + 60, "\"v1\""});
        const timespec after = changeTime(tile);
        // Writing an attribute moves the change time even if its value stays the same, so equal
        // times prove that the second call wrote nothing.
        QVERIFY(after.tv_sec == changed.tv_sec && after.tv_nsec == changed.tv_nsec);
        // A 304 without a lifetime ends it and keeps the ETag; one with a new ETag replaces it.
        updateValidity(tile, {std::nullopt, {}});
        QCOMPARE(keptValidity(tile), (TileValidity{std::nullopt, "\"v1\""}));
        QVERIFY(!times.isFresh(folder, tile, now));
        updateValidity(tile, {now + 600, "\"v2\""});
        QCOMPARE(keptValidity(tile), (TileValidity{now + 600, "\"v2\""}));
        // An unsafe ETag is neither kept nor sent.
        updateValidity(tile, {now + 600, "\"v3\"\r\nX-Evil: 1"});
        QCOMPARE(keptValidity(tile).etag, QByteArray("\"v2\""));
        // Set directly, past updateValidity(), to show that the reading side checks the ETag as
        // well. The condition then falls back to the modification time alone.
        QVERIFY(::lsetxattr(QFile::encodeName(tile).constData(), "user.orvanto.etag", "a\nb", 3, 0) == 0);
        QCOMPARE(times.conditionOf(folder, tile), (TileCondition{1600000000, {}}));
        // A kept fresh-until that is no number counts as none.
        QVERIFY(::lsetxattr(QFile::encodeName(tile).constData(), "user.orvanto.fresh-until", "12x", 3, 0) ==
                0);
        // The attribute held now + 600 until "12x" replaced it, so a parser that stopped at the
        // first wrong character would read 12 here and fail the next comparison.
        QVERIFY(!times.isFresh(folder, tile, now));
        QCOMPARE(keptValidity(tile).freshUntil, std::nullopt);

        // A link to a fresh tile, a folder with a fresh-until, a missing tile: none is fresh.
        updateValidity(tile, {now + 600, {}});
        // Shows that the tile is fresh again, so the link made next is refused for being a link
        // and not for what it points to.
        QVERIFY(times.isFresh(folder, tile, now));
        QVERIFY(QFile::link(tile, folder + QStringLiteral("3.png")));
        QVERIFY(!times.isFresh(folder, folder + QStringLiteral("3.png"), now));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("4.png")));
        // The folder gets the same fresh-until as the tile, which leaves the kind of entry as the
        // difference between them.
        updateValidity(folder + QStringLiteral("4.png"), {now + 600, {}});
        QVERIFY(!times.isFresh(folder, folder + QStringLiteral("4.png"), now));
        QVERIFY(!times.isFresh(folder, folder + QStringLiteral("5.png"), now));
        const QString missing = dir.path() + QStringLiteral("/3/9/");
        QVERIFY(!times.isFresh(missing, missing + QStringLiteral("1.png"), now));
        // With no stored tile there is nothing to compare with: the condition has neither a time
        // nor an ETag.
        QCOMPARE(times.conditionOf(missing, missing + QStringLiteral("1.png")), TileCondition());
    }

    // A regular file gives its modification time to the second; nothing else is a stored tile.
    void storedTileTimeOfEachKindOfEntry()
    {
        QTemporaryDir dir;
        const QString tile = dir.filePath(QStringLiteral("1.png"));
        // One nanosecond short of the next second. The result has to be 1600000000, as the
        // fraction is cut off; rounding would give 1600000001.
        QVERIFY(writeTileFile(tile, {1600000000, 999999999}));
        QCOMPARE(storedTileTime(tile), std::optional<qint64>(1600000000));

        QCOMPARE(storedTileTime(dir.filePath(QStringLiteral("2.png"))), std::nullopt);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("3.png")));
        QCOMPARE(storedTileTime(dir.filePath(QStringLiteral("3.png"))), std::nullopt);
        QVERIFY(QFile::link(tile, dir.filePath(QStringLiteral("4.png"))));
        // The link leads to a regular file with a valid time, so nullopt shows that links are not
        // followed.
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
        // One object for all the questions up to clear(), since what it remembers between them is
        // what is tested.
        StoredTileTimes times;
        // The tile is missing but its folder is there, and only the folder's absence is
        // remembered. The file written into it next is therefore found.
        QCOMPARE(times.timeOf(there, there + QStringLiteral("1.png")), std::nullopt);
        QCOMPARE(times.timeOf(missing, missing + QStringLiteral("1.png")), std::nullopt);
        QVERIFY(writeTileFile(there + QStringLiteral("2.png"), {1600000000, 0}));
        QCOMPARE(times.timeOf(there, there + QStringLiteral("2.png")), std::optional<qint64>(1600000000));
        QVERIFY(QDir().mkpath(missing));
        QVERIFY(writeTileFile(missing + QStringLiteral("2.png"), {1600000000, 0}));
        // Folder and tile both exist by now; nullopt comes from the answer remembered at the first
        // question.
        QCOMPARE(times.timeOf(missing, missing + QStringLiteral("2.png")), std::nullopt);
        QVERIFY(QFile::link(there + QStringLiteral("2.png"), there + QStringLiteral("3.png")));
        QCOMPARE(times.timeOf(there, there + QStringLiteral("3.png")), std::nullopt);
        // Forgets which folders were missing, so the same question now reaches the disk and finds
        // the tile.
        times.clear();
        QCOMPARE(times.timeOf(missing, missing + QStringLiteral("2.png")), std::optional<qint64>(1600000000));
    }
};

// Supplies main(), which runs the private slots in the order they are declared. The moc file has
// to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestTileFreshness)
#include "test_tile_freshness.moc"
