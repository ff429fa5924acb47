// The tile writer with the real converter, on real files: what it stores, what it refuses, what it
// leaves of an older tile, and that every tile handed in has one outcome.
#include "core/errors/RuntimeError.h"
#include "core/storage/TileStore.h"
#include "core/storage/TileWriter.h"
#include "image/PngConversion.h"
#include "support/FileContent.h"
#include "support/FileSizeLimit.h"
#include "support/TileImages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <sys/stat.h>

namespace {

QByteArray encoded(const QSize& size, const char* format, int seed = 1)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * seed) & 255, (y * 3 + seed) & 255, (x + y) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

TileConverter realConverter()
{
    return [](const QByteArray& data, QStringList* log) {
        return convertDataToPngBytes(data, true, [log](const QString& line) { log->append(line); });
    };
}

// Hands one tile to a fresh writer and waits for its outcome.
StoredTile storeOne(const QString& file, const QByteArray& data, bool makeFolder = false)
{
    TileWriter writer(realConverter());
    writer.submit({7, file, data, !isPngData(data), std::nullopt, makeFolder, {}});
    writer.waitForAll();
    const QList<StoredTile> results = writer.takeResults();
    return results.size() == 1 ? results.first() : StoredTile{};
}

// Runs the test function test of this program again in a mount namespace of its own, after the
// shell commands mounts ("$0": an empty folder), with environment assignment assign; what it printed
// when it failed, empty when it passed, nullopt where no namespace can be had.
std::optional<QByteArray> runInMountNamespace(const QString& mounts, const QString& assign,
                                              const QString& test)
{
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-Urm"), QStringLiteral("true")}) != 0)
        return std::nullopt;
    QTemporaryDir mountPoint;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-Urm"), QStringLiteral("sh"), QStringLiteral("-c"),
                 mounts + QStringLiteral(" && ") + assign + QStringLiteral(" exec \"$1\" ") + test,
                 mountPoint.path(), QCoreApplication::applicationFilePath()});
    if (!child.waitForFinished(60000))
        return QByteArray("did not end");
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        return QByteArray();
    return child.readAll() + "\nexit status " + QByteArray::number(child.exitCode());
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestTileWriter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        quintptr token = 0;
        QCOMPARE(StartGdiplus(1, token), 0);
    }

    // What lands in the tile file, and what is left of an older one, for each kind of answer.
    void outcomeOfEachAnswer_data()
    {
        const QByteArray png = encoded({32, 32}, "PNG");
        QByteArray cut = png;
        cut.chop(5);
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("replaced"); // false: the older tile is untouched
        QTest::addColumn<QString>("logLine");
        QTest::newRow("PNG") << png << int(StoredTile::Outcome::Stored) << true << QString();
        QTest::newRow("JPEG, converted")
            << encoded({40, 24}, "JPEG") << int(StoredTile::Outcome::Stored) << true << QString();
        QTest::newRow("cut PNG") << cut << int(StoredTile::Outcome::NotWhole) << false << QString();
        QTest::newRow("HTML page") << QByteArray("<html>503</html>")
                                   << int(StoredTile::Outcome::ConversionFailed) << false
                                   << QStringLiteral("Feherl bein PNG Konvertieren");
        QTest::newRow("empty answer") << QByteArray() << int(StoredTile::Outcome::ConversionFailed) << false
                                      << QStringLiteral("Feherl bein PNG Konvertieren");
    }

    void outcomeOfEachAnswer()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, outcome);
        QFETCH(bool, replaced);
        QFETCH(QString, logLine);
        QTemporaryDir dir;
        const QString tile = dir.filePath(QStringLiteral("5.png"));
        const QByteArray older(20000, 'o'); // longer than any new tile
        writeAll(tile, older);
        const StoredTile result = storeOne(tile, data);
        QCOMPARE(result.ticket, quint64(7));
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(result.log, logLine.isEmpty() ? QStringList() : QStringList{logLine});
        const QByteArray now = readFile(tile);
        if (!replaced) {
            QCOMPARE(now, older);
        } else if (isPngData(data)) {
            QCOMPARE(now, data);
        } else {
            QVERIFY(isWholePng(now));
            QCOMPARE(QImage::fromData(now, "PNG").size(), QImage::fromData(data).size());
        }
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("5.png")}); // no temporary file left
    }

    // Tiles are readable by all, whatever the umask.
    void tilesAreReadableByAll_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("022") << 022;
        QTest::newRow("077") << 077;
    }

    void tilesAreReadableByAll()
    {
        QFETCH(int, mask);
        const mode_t saved = ::umask(mode_t(mask));
        QTemporaryDir dir;
        const QString tile = dir.filePath(QStringLiteral("1.png"));
        const StoredTile result = storeOne(tile, encoded({8, 8}, "PNG"));
        ::umask(saved);
        QCOMPARE(int(result.outcome), int(StoredTile::Outcome::Stored));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(tile).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0644);
    }

    // The server's Last-Modified is the tile's modification time, and its lifetime and ETag are kept
    // with it, whether it is new, replaces an older tile, or was converted. What the older tile kept
    // goes with it.
    void serverTimeBecomesTheFileTime_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("older");
        QTest::addColumn<qint64>("freshUntil"); // 0: none
        QTest::addColumn<QByteArray>("etag");
        QTest::newRow("new PNG") << encoded({8, 8}, "PNG") << false << qint64(4000000000)
                                 << QByteArray("\"e1\"");
        QTest::newRow("PNG over an older tile")
            << encoded({8, 8}, "PNG") << true << qint64(4000000000) << QByteArray();
        QTest::newRow("PNG over an older tile, nothing to keep")
            << encoded({8, 8}, "PNG") << true << qint64(0) << QByteArray();
        QTest::newRow("JPEG, converted")
            << encoded({8, 8}, "JPEG") << false << qint64(0) << QByteArray("W/\"e2\"");
    }

    void serverTimeBecomesTheFileTime()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, older);
        QFETCH(qint64, freshUntil);
        QFETCH(QByteArray, etag);
        QTemporaryDir dir;
        const QString tile = dir.filePath(QStringLiteral("3.png"));
        if (older) {
            writeAll(tile, "older");
            updateValidity(tile, {4100000000, "\"older\""});
        }
        constexpr qint64 serverTime = 1234567890;
        const TileValidity validity{freshUntil > 0 ? std::optional<qint64>(freshUntil) : std::nullopt, etag};
        TileWriter writer(realConverter());
        writer.submit({1, tile, data, !isPngData(data), serverTime, false, validity});
        writer.waitForAll();
        const QList<StoredTile> results = writer.takeResults();
        QCOMPARE(results.size(), 1);
        QCOMPARE(int(results.first().outcome), int(StoredTile::Outcome::Stored));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(tile).constData(), &info), 0);
        QCOMPARE(qint64(info.st_mtim.tv_sec), serverTime);
        QCOMPARE(info.st_mtim.tv_nsec, 0L);
        QVERIFY(isWholePng(readFile(tile)));
        QVERIFY(keptValidity(tile) == validity);
    }

    // A folder that has gone hands the answer back, so it can be stored once the folder is made
    // again; a full disk is a failed write that leaves the older tile.
    void folderGoneOrDiskFull()
    {
        QTemporaryDir dir;
        const QByteArray png = encoded({16, 16}, "PNG");
        const StoredTile gone = storeOne(dir.filePath(QStringLiteral("no/such/folder/1.png")), png);
        QCOMPARE(int(gone.outcome), int(StoredTile::Outcome::FolderMissing));
        QCOMPARE(gone.data, png);
        // Asked to, the writer makes the folders; a file in the way still hands the answer back.
        QTemporaryDir other;
        const QString deep = other.filePath(QStringLiteral("made/by/writer/1.png"));
        QCOMPARE(int(storeOne(deep, png, true).outcome), int(StoredTile::Outcome::Stored));
        QCOMPARE(readFile(deep), png);
        writeAll(other.filePath(QStringLiteral("file")), "in the way");
        const StoredTile blocked = storeOne(other.filePath(QStringLiteral("file/7/1.png")), png, true);
        QCOMPARE(int(blocked.outcome), int(StoredTile::Outcome::FolderMissing));
        QCOMPARE(blocked.data, png);

        const QString tile = dir.filePath(QStringLiteral("2.png"));
        writeAll(tile, "old");
        const QByteArray large = noiseTile(12345, 62);
        QVERIFY(large.size() > 4096);
        StoredTile full;
        {
            const FileSizeLimit limit(4096);
            QVERIFY(limit.active());
            full = storeOne(tile, large);
        }
        QCOMPARE(int(full.outcome), int(StoredTile::Outcome::WriteFailed));
        QCOMPARE(full.error, int(RuntimeError::DiskFull));
        QCOMPARE(readFile(tile), QByteArray("old"));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("2.png")});
    }

    // Older tiles that were replaced are kept until the writer ends. On a disk that they fill, they
    // are freed first, and the new tiles are stored all the same. The disk is a small tmpfs that this
    // test mounts for itself: it runs again in a mount namespace of its own.
    void replacingTilesOnAFullDisk()
    {
        const QString small = qEnvironmentVariable("ORVANTO_TEST_SMALL_DISK");
        if (small.isEmpty()) {
            const std::optional<QByteArray> failed =
                runInMountNamespace(QStringLiteral("mount -t tmpfs -o size=256k tmpfs \"$0\""),
                                    QStringLiteral("ORVANTO_TEST_SMALL_DISK=\"$0\""),
                                    QStringLiteral("replacingTilesOnAFullDisk"));
            if (!failed)
                QSKIP("no mount namespace for a small disk here");
            QVERIFY2(failed->isEmpty(), failed->constData());
            return;
        }
        // 64 pages: sixteen older tiles of two pages each, replaced one by one with three-page tiles.
        // Kept to the end, the older tiles would leave no room for the eleventh.
        const QByteArray png = noiseTile(12345, 62);
        QVERIFY2(png.size() > 2 * 4096 && png.size() <= 3 * 4096, QByteArray::number(png.size()).constData());
        constexpr int tiles = 16;
        const auto tileFile = [&](int k) { return QDir(small).filePath(QStringLiteral("%1.png").arg(k)); };
        QStringList names;
        for (int k = 0; k < tiles; ++k) {
            writeAll(tileFile(k), QByteArray(8000, 'o'));
            names << QStringLiteral("%1.png").arg(k);
        }
        {
            TileWriter writer(realConverter());
            for (int k = 0; k < tiles; ++k) {
                writer.submit({quint64(k + 1), tileFile(k), png, false, std::nullopt, false, {}});
                writer.waitForAll();
                const QList<StoredTile> results = writer.takeResults();
                QCOMPARE(results.size(), 1);
                QCOMPARE(int(results.first().outcome), int(StoredTile::Outcome::Stored));
            }
        }
        for (int k = 0; k < tiles; ++k)
            QCOMPARE(readFile(tileFile(k)), png);
        names.sort();
        QCOMPARE(entries(small), names);
    }

    // A tile root where no record can be made (mounted read-only, its tile folder a writable mount of
    // its own): older tiles are replaced all the same, and no temporary name is left.
    void replacingTilesUnderARootWithoutRecord()
    {
        const QString root = qEnvironmentVariable("ORVANTO_TEST_READ_ONLY_ROOT");
        if (root.isEmpty()) {
            const std::optional<QByteArray> failed = runInMountNamespace(
                QStringLiteral("mount -t tmpfs tmpfs \"$0\" && mkdir \"$0/osm\" && "
                               "mount -t tmpfs tmpfs \"$0/osm\" && mount -o remount,ro \"$0\""),
                QStringLiteral("ORVANTO_TEST_READ_ONLY_ROOT=\"$0/\""),
                QStringLiteral("replacingTilesUnderARootWithoutRecord"));
            if (!failed)
                QSKIP("no mount namespace for a read-only root here");
            QVERIFY2(failed->isEmpty(), failed->constData());
            return;
        }
        QVERIFY(!QFile(root + QStringLiteral("probe")).open(QIODevice::WriteOnly));
        const QByteArray png = encoded({16, 16}, "PNG");
        QStringList names;
        for (int k = 0; k < 8; ++k) {
            writeAll(root + QStringLiteral("osm/%1.png").arg(k), "older");
            names << QStringLiteral("%1.png").arg(k);
        }
        {
            TileWriter writer(realConverter(), root);
            for (int k = 0; k < 8; ++k)
                writer.submit({quint64(k + 1),
                               root + QStringLiteral("osm/%1.png").arg(k),
                               png,
                               false,
                               std::nullopt,
                               false,
                               {}});
            writer.waitForAll();
            const QList<StoredTile> results = writer.takeResults();
            QCOMPARE(results.size(), 8);
            for (const StoredTile& result : results)
                QCOMPARE(int(result.outcome), int(StoredTile::Outcome::Stored));
        }
        for (int k = 0; k < 8; ++k)
            QCOMPARE(readFile(root + QStringLiteral("osm/%1.png").arg(k)), png);
        names.sort();
        QCOMPARE(entries(root + QStringLiteral("osm")), names);
        QCOMPARE(entries(root), QStringList{QStringLiteral("osm")});
    }

    // Many tiles over many folders: each has exactly one outcome, announced once per batch, and a
    // writer that goes away first finishes what it holds.
    void everyTileHasOneOutcome()
    {
        QTemporaryDir dir;
        constexpr int tiles = 1500;
        QList<QByteArray> bodies;
        for (int k = 0; k < 20; ++k)
            bodies << encoded({16, 16}, k % 4 == 0 ? "JPEG" : "PNG", k + 1);
        for (int folder = 0; folder < 15; ++folder)
            QVERIFY(QDir().mkpath(dir.filePath(QString::number(folder))));
        const auto tileFile = [&](int k) {
            return dir.filePath(QStringLiteral("%1/%2.png").arg(k % 15).arg(k));
        };
        QMultiHash<quint64, StoredTile::Outcome> outcomes;
        int announcements = 0;
        {
            TileWriter writer(realConverter());
            QObject::connect(&writer, &TileWriter::resultsReady, &writer, [&] {
                ++announcements;
                for (const StoredTile& result : writer.takeResults())
                    outcomes.insert(result.ticket, result.outcome);
            });
            for (int k = 0; k < tiles; ++k) {
                const QByteArray& body = bodies.at(k % bodies.size());
                writer.submit({quint64(k + 1), tileFile(k), body, !isPngData(body), std::nullopt, false, {}});
            }
            QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), tiles, 60000);
            QCOMPARE(writer.pendingCount(), 0);
            QCOMPARE(writer.pendingBytes(), qint64(0));
        }
        QVERIFY(announcements >= 1);
        QVERIFY(announcements < tiles); // outcomes are announced by the batch
        for (int k = 0; k < tiles; ++k) {
            QCOMPARE(outcomes.count(quint64(k + 1)), 1);
            QCOMPARE(outcomes.value(quint64(k + 1)), StoredTile::Outcome::Stored);
            QVERIFY(isWholePng(readFile(tileFile(k))));
        }

        // Gone before its outcomes were taken: every tile is on the disk all the same.
        {
            TileWriter writer(realConverter());
            for (int k = 0; k < 300; ++k)
                writer.submit({quint64(k + 1),
                               dir.filePath(QStringLiteral("last-%1.png").arg(k)),
                               bodies.at(1),
                               false,
                               std::nullopt,
                               false,
                               {}});
        }
        for (int k = 0; k < 300; ++k)
            QCOMPARE(readFile(dir.filePath(QStringLiteral("last-%1.png").arg(k))), bodies.at(1));
    }
};

QTEST_GUILESS_MAIN(TestTileWriter)
#include "test_tile_writer.moc"
