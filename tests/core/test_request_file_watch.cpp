// When the request file's writer is done with it, told from real file operations in a temporary
// folder and their inotify events; the clock is the nowMs each poll passes.
#include "core/fetch/RequestFileWatch.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 quietMs = 500;
constexpr qint64 startMs = 10000;
const QByteArray line = "osm 5 17 11\n";

enum class Writer { Renamed, ClosedOnce, OpenAndPaused, LineByLine, BeforeTheWatch };

int openForAppend(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

// One writing session: open, append, close.
bool append(const QString& path, const QByteArray& bytes)
{
    const int fd = openForAppend(path);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes);
    return ::close(fd) == 0 && written;
}

// A request file in a folder of its own, and a writer's descriptor left open.
struct Folder {
    QTemporaryDir dir;
    int openFd = -1;

    ~Folder()
    {
        if (openFd >= 0)
            ::close(openFd);
    }
    QString path(const QString& name = QStringLiteral("gettiles")) const { return dir.filePath(name); }
    RequestFileStamp stamp() const { return requestFileStamp(path()); }
    RequestFileWatch watch() const { return {dir.path(), QStringLiteral("gettiles"), quietMs}; }
};

bool write(Folder& folder, Writer writer)
{
    switch (writer) {
    case Writer::Renamed:
        return append(folder.path(QStringLiteral("gettiles.new")), line + line) &&
               QFile::rename(folder.path(QStringLiteral("gettiles.new")), folder.path());
    case Writer::ClosedOnce:
    case Writer::BeforeTheWatch:
        return append(folder.path(), line + line);
    case Writer::OpenAndPaused:
        folder.openFd = openForAppend(folder.path());
        return folder.openFd >= 0 && writeAll(folder.openFd, line);
    case Writer::LineByLine:
        return append(folder.path(), line) && append(folder.path(), line) && append(folder.path(), line);
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Writer)

class TestRequestFileWatch : public QObject {
    Q_OBJECT

private slots:
    void writerIsDoneWhenItsEventsSaySo_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<bool>("afterQuiet");
        QTest::newRow("renamed into place") << Writer::Renamed << true << true;
        QTest::newRow("written and closed once") << Writer::ClosedOnce << true << true;
        QTest::newRow("open and paused") << Writer::OpenAndPaused << false << false;
        QTest::newRow("appended line by line") << Writer::LineByLine << false << true;
        QTest::newRow("there before the watch") << Writer::BeforeTheWatch << false << true;
    }

    void writerIsDoneWhenItsEventsSaySo()
    {
        QFETCH(Writer, writer);
        QFETCH(bool, atOnce);
        QFETCH(bool, afterQuiet);
        Folder folder;
        QVERIFY(folder.dir.isValid());
        std::optional<RequestFileWatch> watch;
        if (writer != Writer::BeforeTheWatch)
            watch.emplace(folder.dir.path(), QStringLiteral("gettiles"), quietMs);
        QVERIFY(write(folder, writer));
        if (!watch)
            watch.emplace(folder.dir.path(), QStringLiteral("gettiles"), quietMs);
        QCOMPARE(watch->settled(folder.stamp(), startMs), atOnce);
        QCOMPARE(watch->settled(folder.stamp(), startMs + quietMs - 1), atOnce);
        QCOMPARE(watch->settled(folder.stamp(), startMs + quietMs), afterQuiet);
        QCOMPARE(watch->settled(folder.stamp(), startMs + 10 * quietMs), afterQuiet);
    }

    // A file already there when the watch begins: its times and its writers tell whether it is done.
    // Its last write is set back by ageMs (the inode's change time stays now, as after a rename).
    void fileFoundAtStartIsDoneWhenItsWriterWas_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("heldOpen");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<bool>("afterQuiet");
        QTest::newRow("renamed into place after its last write") << qint64(100) << false << true << true;
        QTest::newRow("last written long ago") << qint64(10000) << false << true << true;
        QTest::newRow("written just now") << qint64(0) << false << false << true;
        QTest::newRow("last written long ago, held open") << qint64(10000) << true << false << false;
        QTest::newRow("renamed into place, held open") << qint64(100) << true << false << false;
    }

    void fileFoundAtStartIsDoneWhenItsWriterWas()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, heldOpen);
        QFETCH(bool, atOnce);
        QFETCH(bool, afterQuiet);
        Folder folder;
        QVERIFY(folder.dir.isValid());
        if (heldOpen) {
            folder.openFd = openForAppend(folder.path());
            QVERIFY(folder.openFd >= 0 && writeAll(folder.openFd, line));
        } else {
            QVERIFY(append(folder.path(), line));
        }
        if (ageMs > 0) {
            struct timespec now = {};
            QCOMPARE(::clock_gettime(CLOCK_REALTIME, &now), 0);
            const qint64 writtenNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec - ageMs * 1000000;
            const struct timespec times[2] = {{writtenNs / 1000000000, long(writtenNs % 1000000000)},
                                              {writtenNs / 1000000000, long(writtenNs % 1000000000)}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(folder.path()).constData(), times, 0), 0);
        }
        RequestFileWatch watch(folder.dir.path(), QStringLiteral("gettiles"), quietMs);
        QCOMPARE(watch.settledAtStart(), atOnce);
        QCOMPARE(watch.settled(folder.stamp(), startMs), atOnce);
        QCOMPARE(watch.settled(folder.stamp(), startMs + quietMs - 1), atOnce);
        QCOMPARE(watch.settled(folder.stamp(), startMs + quietMs), afterQuiet);
        QCOMPARE(watch.settled(folder.stamp(), startMs + 10 * quietMs), afterQuiet);
        if (heldOpen) {
            // Its writer closes it: the session it was in has ended, and the file is done.
            QCOMPARE(::close(std::exchange(folder.openFd, -1)), 0);
            QVERIFY(watch.settled(folder.stamp(), startMs + 10 * quietMs + 1));
        }
    }

    // A writer that paused with the file open and then closes it has written it in one session.
    void pausedWriterThatClosesIsDoneAtOnce()
    {
        Folder folder;
        RequestFileWatch watch = folder.watch();
        QVERIFY(write(folder, Writer::OpenAndPaused));
        QVERIFY(!watch.settled(folder.stamp(), startMs));
        QVERIFY(writeAll(folder.openFd, line));
        QCOMPARE(::close(std::exchange(folder.openFd, -1)), 0);
        QVERIFY(watch.settled(folder.stamp(), startMs + 1));
    }

    // A line appended after the writer closed the file makes it a file written line by line: the next
    // close waits out the quiet time, until the file goes and a new one is written.
    void anotherSessionWaitsUntilTheFileGoes()
    {
        Folder folder;
        RequestFileWatch watch = folder.watch();
        QVERIFY(append(folder.path(), line));
        QVERIFY(watch.settled(folder.stamp(), startMs));
        QVERIFY(append(folder.path(), line));
        QVERIFY(!watch.settled(folder.stamp(), startMs + 1));
        QVERIFY(watch.settled(folder.stamp(), startMs + 1 + quietMs));
        QVERIFY(QFile::remove(folder.path()));
        QVERIFY(!watch.settled(folder.stamp(), startMs + 2 + quietMs));
        QVERIFY(append(folder.path(), line));
        QVERIFY(watch.settled(folder.stamp(), startMs + 3 + quietMs));
    }

    // A stamp that changed without an event for it is a change. Both times set at once make an
    // attribute event, which the watch does not take in (the modification time alone makes IN_MODIFY).
    void stampChangedWithoutAnEventIsAChange()
    {
        Folder folder;
        RequestFileWatch watch = folder.watch();
        QVERIFY(append(folder.path(), line));
        QVERIFY(watch.settled(folder.stamp(), startMs));
        QVERIFY(watch.unchangedSince(startMs));
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(folder.path()).constData(), times, 0), 0);
        QVERIFY(!watch.settled(folder.stamp(), startMs + 1));
        QVERIFY(!watch.unchangedSince(startMs));
        QVERIFY(watch.settled(folder.stamp(), startMs + 1 + quietMs));
    }

    // A stamp taken before the writer's last line does not describe the file its events tell of.
    void stampOlderThanTheEventsIsNotSettled()
    {
        Folder folder;
        RequestFileWatch watch = folder.watch();
        QVERIFY(write(folder, Writer::OpenAndPaused));
        const RequestFileStamp before = folder.stamp();
        QVERIFY(writeAll(folder.openFd, line));
        QCOMPARE(::close(std::exchange(folder.openFd, -1)), 0);
        QVERIFY(!watch.settled(before, startMs));
        QVERIFY(watch.settled(folder.stamp(), startMs + 1));
    }

    // A writer that opens, appends one line and closes, as fast as it can, makes more events than the
    // kernel keeps. The lost ones may have held the last close: from then on size and time unchanged
    // over the quiet time decide, for this file and the next.
    void overflowOfTheEventQueueFallsBackToSizeAndTime()
    {
        constexpr int cycles = 20000;
        Folder folder;
        RequestFileWatch watch = folder.watch();
        for (int i = 0; i < cycles; ++i)
            QVERIFY(append(folder.path(), line));
        QCOMPARE(folder.stamp().size, qint64(cycles) * line.size());
        QVERIFY(!watch.settled(folder.stamp(), startMs));
        QVERIFY(!watch.settled(folder.stamp(), startMs + quietMs - 1));
        QVERIFY(watch.settled(folder.stamp(), startMs + quietMs));
        QVERIFY(!watch.unchangedSince(startMs + quietMs));

        QVERIFY(QFile::remove(folder.path()));
        QVERIFY(!watch.settled(folder.stamp(), startMs + quietMs + 1));
        QVERIFY(append(folder.path(), line));
        const qint64 writtenMs = startMs + quietMs + 2;
        QVERIFY(!watch.settled(folder.stamp(), writtenMs));
        QVERIFY(!watch.settled(folder.stamp(), writtenMs + quietMs - 1));
        QVERIFY(watch.settled(folder.stamp(), writtenMs + quietMs));
    }
};

QTEST_GUILESS_MAIN(TestRequestFileWatch)
#include "test_request_file_watch.moc"
