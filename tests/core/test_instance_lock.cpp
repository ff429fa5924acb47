// Only a lock held by a running copy keeps a second copy out of the folder.
#include "core/io/InstanceLock.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Leaves a lock file with the given content and a modification time ageSeconds in the past; a
// negative age puts it in the future. A failed QVERIFY returns only from this helper: the test is
// marked as failed, but its slot goes on.
void writeLockFile(const QString& path, const QByteArray& content, int ageSeconds)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    // The time is set after the file was closed, since flushing buffered content later would move
    // it to now. ReadWrite keeps the content, which WriteOnly alone would cut to nothing.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                             QFileDevice::FileModificationTime));
}

} // namespace

class TestInstanceLock : public QObject {
    Q_OBJECT

private slots:
    void lockFileThatNamesNoRunningCopyIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageSeconds");
        QTest::newRow("empty") << QByteArray() << 10;
        QTest::newRow("garbage") << QByteArray("\x01\x02not a lock at all\xff") << 10;
        // The process number is one below the largest signed 32-bit value, far above what systems
        // hand out. The host name is this machine's, so the number can be looked up here.
        QTest::newRow("a process that is gone")
            << QByteArray("2147483646\nOrvanto\n" + QSysInfo::machineHostName().toUtf8() + "\n") << 10;
        // An age of -3600 dates the file one hour ahead, so a plain comparison of ages would never
        // find it old.
        QTest::newRow("empty, dated in the future") << QByteArray() << -3600;
    }

    void lockFileThatNamesNoRunningCopyIsTakenOver()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral(".orvanto.lock"));
        writeLockFile(path, content, ageSeconds);
        InstanceLock lock;
        QCOMPARE(lock.take(path), InstanceLock::Result::Taken);
        QVERIFY(lock.isHeld());
        // The takeover has to leave a working lock behind: a second object is turned away, even
        // within the same process.
        InstanceLock second;
        QCOMPARE(second.take(path), InstanceLock::Result::OtherCopy);
    }

    void runningCopyKeepsTheFolderUntilItEnds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral(".orvanto.lock"));
        {
            // The inner block stands for the life of a copy: at its end first is destroyed, which
            // releases the lock and removes the file.
            InstanceLock first;
            QCOMPARE(first.take(path), InstanceLock::Result::Taken);
            InstanceLock second;
            QCOMPARE(second.take(path), InstanceLock::Result::OtherCopy);
            QVERIFY(!second.isHeld());
        }
        QVERIFY(!QFile::exists(path));
        InstanceLock third;
        QCOMPARE(third.take(path), InstanceLock::Result::Taken);
    }

    // A caller asks whether a copy works in the folder; the asking changes nothing there.
    void lockIsSeenHeldOnlyWhileACopyRuns_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x01\x02not a lock at all\xff");
        QTest::newRow("a process that is gone")
            << QByteArray("2147483646\nOrvanto\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }

    void lockIsSeenHeldOnlyWhileACopyRuns()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral(".orvanto.lock"));
        // No file exists yet, and that counts as not held. The steps below go through a leftover
        // file, a running copy and the time after it.
        QVERIFY(!isLockHeld(path));
        writeLockFile(path, content, 10);
        QVERIFY(!isLockHeld(path));
        // An isLockHeld that took the lock and let it go would remove the file, and a missing file
        // has size 0. The rows with content catch that; in the empty row 0 equals 0 either way.
        QCOMPARE(QFile(path).size(), qint64(content.size())); // left as it was
        {
            InstanceLock running;
            QCOMPARE(running.take(path), InstanceLock::Result::Taken);
            QVERIFY(isLockHeld(path));
        }
        QVERIFY(!isLockHeld(path));
    }

    void folderWithoutRoomForALockIsReported()
    {
        InstanceLock lock;
        // On Linux /proc accepts no new files, not even from root, so this holds whatever rights
        // the test runs with.
        QCOMPARE(lock.take(QStringLiteral("/proc/.orvanto.lock")), InstanceLock::Result::Impossible);
        QTemporaryDir dir;
        // The temporary folder is new and has no subfolder named missing. take reports that rather
        // than creating it, and the same object can be asked again after a failure.
        QCOMPARE(lock.take(dir.filePath(QStringLiteral("missing/.orvanto.lock"))),
                 InstanceLock::Result::Impossible);
    }
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "test_instance_lock.moc"
