#include "core/errors/RuntimeError.h"
#include "core/io/WholeFile.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <variant>

namespace {

// The content read with the limit, or the error number it threw.
std::variant<QByteArray, int> readLimited(const QString& path, qint64 limit)
{
    try {
        return readFileWhole(path, limit, Links::Refuse);
    } catch (const RuntimeError& error) {
        return error.number();
    }
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype k = 0; k < size; ++k)
        bytes[k] = char('a' + k % 23);
    return bytes;
}

} // namespace

class TestWholeFile final : public QObject {
    Q_OBJECT

private slots:
    // A file up to the limit is read byte for byte, whatever its size against the read's pieces; one
    // byte more is the failure of a file that cannot be read.
    void readUpToTheLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("read");
        QTest::newRow("empty") << qsizetype(0) << qint64(10) << true;
        QTest::newRow("one byte") << qsizetype(1) << qint64(10) << true;
        QTest::newRow("at the limit") << qsizetype(10) << qint64(10) << true;
        QTest::newRow("one past the limit") << qsizetype(11) << qint64(10) << false;
        QTest::newRow("longer than a piece") << qsizetype(200 * 1024 + 7) << qint64(1 << 20) << true;
        QTest::newRow("a piece past the limit") << qsizetype(200 * 1024) << qint64(100 * 1024) << false;
    }
    void readUpToTheLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(qint64, limit);
        QFETCH(bool, read);
        const QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gettiles"));
        const QByteArray content = pattern(size);
        writeFileWhole(path, content, Durability::Relaxed);
        const std::variant<QByteArray, int> outcome = readLimited(path, limit);
        if (read)
            QCOMPARE(std::get<QByteArray>(outcome), content);
        else
            QCOMPARE(std::get<int>(outcome), int(RuntimeError::PathFileAccessError));
    }

    // A regular file that reports no size (as the kernel's own files do) is read all the same, and
    // held to the limit.
    void fileWithoutSizeIsReadInPieces()
    {
        const QString path = QStringLiteral("/proc/self/status");
        QCOMPARE(QFileInfo(path).size(), qint64(0));
        const std::variant<QByteArray, int> whole = readLimited(path, 1 << 20);
        QVERIFY(std::get<QByteArray>(whole).startsWith("Name:"));
        QCOMPARE(std::get<int>(readLimited(path, 16)), int(RuntimeError::PathFileAccessError));
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "test_whole_file.moc"
