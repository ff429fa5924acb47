// Run records on real files: what a later run removes of an ended run, and what it leaves.
#include "core/storage/RunRecord.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QByteArray id = "0123456789abcdef";
const QByteArray otherId = "fedcba9876543210";

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every file below dir, relative to it, hidden ones too.
QStringList filesBelow(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(dir.size() + 1);
    files.sort();
    return files;
}

} // namespace

class TestRunRecord : public QObject {
    Q_OBJECT

private slots:
    // A tree with one record: which files a later run removes.
    void laterRunRemovesOnlyAnEndedRunsNames_data()
    {
        QTest::addColumn<bool>("locked");      // the record's run is still going
        QTest::addColumn<QByteArray>("lines"); // what the record lists
        QTest::addColumn<QStringList>("removed");
        const QString record = QStringLiteral("tree/.orvanto-writing-") + QString::fromLatin1(id);
        const QStringList names{QStringLiteral("tree/osm/8/1/.orv-r0123456789abcdef-1"),
                                QStringLiteral("tree/osm/8/2/.orv-r0123456789abcdef-Xy9"), record};
        QTest::newRow("ended run") << false << QByteArray("osm/8/1\nosm/8/2\n") << names;
        QTest::newRow("ended run, last line cut by the kill")
            << false << QByteArray("osm/8/2\nosm/8/1\nosm/8/") << names;
        QTest::newRow("run still going") << true << QByteArray("osm/8/1\nosm/8/2\n") << QStringList();
        QTest::newRow("ended run, folders that are not there")
            << false << QByteArray("osm/8/1\nosm/9\nosm/8/2\n") << names;
        QTest::newRow("lines above the root are passed by")
            << false << QByteArray("../outside\n/tmp\nosm/8/1/../../8/2\nosm/8/1\n")
            << QStringList{names.at(0), record};
    }

    void laterRunRemovesOnlyAnEndedRunsNames()
    {
        QFETCH(bool, locked);
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, removed);
        QTemporaryDir dir;
        const QString base = dir.path();
        const QStringList kept{
            QStringLiteral("outside/.orv-r0123456789abcdef-1"),      // above the root
            QStringLiteral("tree/osm/8/1/.orv-r0123456789abcdef"),   // not a temporary name
            QStringLiteral("tree/osm/8/1/.orv-rfedcba9876543210-1"), // another run's
            QStringLiteral("tree/osm/8/1/.orv-4242-abcdef"),         // an older version's
            QStringLiteral("tree/osm/8/1/0.png"),
            QStringLiteral("tree/osm/8/2/0.png"),
            QStringLiteral("tree/osm/8/3/.orv-r0123456789abcdef-1"),                 // in no folder listed
            QStringLiteral("tree/.orvanto-writing-") + QString::fromLatin1(otherId), // a live run's
        };
        const QStringList candidates{QStringLiteral("tree/osm/8/1/.orv-r0123456789abcdef-1"),
                                     QStringLiteral("tree/osm/8/2/.orv-r0123456789abcdef-Xy9")};
        for (const QString& name : kept + candidates)
            writeFile(base + u'/' + name, "tile");
        const QString record = base + QStringLiteral("/tree/.orvanto-writing-") + QString::fromLatin1(id);
        writeFile(record, lines);
        // A live run holds its record's lock; so does this test for the other record throughout.
        const int live =
            ::open(QFile::encodeName(base + u'/' + kept.last()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(live >= 0);
        QCOMPARE(::flock(live, LOCK_EX), 0);
        int held = -1;
        if (locked) {
            held = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_CLOEXEC);
            QCOMPARE(::flock(held, LOCK_EX), 0);
        }

        const int count = removeLeftoversOfEndedRuns(QFile::encodeName(base + QStringLiteral("/tree/")));
        if (held >= 0)
            ::close(held);
        ::close(live);
        QStringList expected = kept + candidates;
        expected << QStringLiteral("tree/.orvanto-writing-") + QString::fromLatin1(id);
        for (const QString& name : removed)
            expected.removeAll(name);
        expected.sort();
        QCOMPARE(filesBelow(base), expected);
        QCOMPARE(count, int(removed.size()) - (removed.isEmpty() ? 0 : 1));
    }

    // A run's record is there, locked, from its first folder until it ends: no later run takes it
    // meanwhile, and it names the folders, relative to the root, once each.
    void recordLivesAsLongAsItsRun()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path()) + '/';
        QString recordName;
        {
            RunRecord record(root);
            QVERIFY(record.temporaryPrefix().startsWith(".orv-r"));
            QCOMPARE(record.temporaryPrefix().size(), 6 + 16 + 1);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
            record.noteFolders({root + "osm/8/1/", root + "osm/8/2/", root + "osm/8/1/"});
            record.noteFolders({root + "osm/8/2/", root + "osm/8/3/", "/elsewhere/osm/8/4/"});
            record.startWriteback();
            record.waitForWriteback();
            const QStringList records = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            QCOMPARE(records.size(), 1);
            recordName = records.first();
            QCOMPARE(recordName, QStringLiteral(".orvanto-writing-") +
                                     QString::fromLatin1(record.temporaryPrefix().mid(6, 16)));
            QFile file(dir.filePath(recordName));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("osm/8/1\nosm/8/2\nosm/8/3\n"));

            const QString own = dir.filePath(QStringLiteral("osm/8/1/") +
                                             QString::fromLatin1(record.temporaryPrefix()) + u'1');
            writeFile(own, "older tile");
            QCOMPARE(removeLeftoversOfEndedRuns(root), 0);
            QVERIFY(QFileInfo::exists(own));
            QVERIFY(QFileInfo::exists(dir.filePath(recordName)));
            QFile::remove(own);
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(recordName)));
    }

    // Without a tile root, or where no record can be made, the names are made all the same.
    void noRecordWhereNoneCanBeMade()
    {
        QTemporaryDir dir;
        RunRecord none({});
        none.noteFolders({QFile::encodeName(dir.path()) + "/osm/"});
        RunRecord missing(QFile::encodeName(dir.filePath(QStringLiteral("not/there"))));
        missing.noteFolders({QFile::encodeName(dir.filePath(QStringLiteral("not/there/osm/")))});
        missing.startWriteback();
        missing.waitForWriteback();
        QVERIFY(none.temporaryPrefix() != missing.temporaryPrefix());
        QCOMPARE(filesBelow(dir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestRunRecord)
#include "test_run_record.moc"
