// Request lists written for a running copy of the program: whole, in one step, and never over a
// list that is still there.
#include "core/errors/RuntimeError.h"
#include "core/fetch/RequestFile.h"
#include "core/fetch/RequestWriter.h"
#include "support/FileContent.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// The tiles differ only in y, which runs from 0 to count - 1, so the last y read back tells
// whether the list was cut short.
QList<TileNumber> column(int zoom, quint32 x, int count)
{
    QList<TileNumber> tiles;
    for (int y = 0; y < count; ++y)
        tiles.append({zoom, x, quint32(y)});
    return tiles;
}

} // namespace

class TestRequestWriter : public QObject {
    Q_OBJECT

private slots:
    void mapTypeMustSurviveARequestLine_data()
    {
        // Qt turns the plain literals in the rows into QString for this column, reading them as
        // UTF-8.
        QTest::addColumn<QString>("mapType");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "osm" << true;
        QTest::newRow("umlaut and dash") << "Straßen-Karte" << true;
        QTest::newRow("question mark") << "a?b" << true; // only zoom, x and y may not hold one
        // With a blank the line would be "a b 7 65 42", which reads as map type a, zoom b, x 7 and
        // y 65, with the fifth field ignored: a wrong job and not a refused line.
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("tab") << "a\tb" << false;
        QTest::newRow("line feed") << "a\nb" << false;
        QTest::newRow("right-to-left override") << QString::fromUtf8("a\u202Eb") << false;
    }

    void mapTypeMustSurviveARequestLine()
    {
        QFETCH(QString, mapType);
        QFETCH(bool, accepted);
        // mapTypeProblem answers with a text, and an empty one means the map type can be used.
        QCOMPARE(mapTypeProblem(mapType).isEmpty(), accepted);
        if (!accepted)
            return;
        // An accepted map type has to come back unchanged through writer and reader. Zoom, x and y
        // are three different numbers so that a swapped order shows.
        const RequestList list = readRequestList(requestListText(mapType, {{7, 65, 42}}));
        QCOMPARE(list.jobCount(), 1);
        QCOMPARE(list.lines[0].job.MapType, mapType);
        QCOMPARE(list.lines[0].job.Zoom, QStringLiteral("7"));
        QCOMPARE(list.lines[0].job.TileX, QStringLiteral("65"));
        QCOMPARE(list.lines[0].job.TileY, QStringLiteral("42"));
    }

    // A full list, a line feed after every line, is read whole.
    void fullListIsReadWhole()
    {
        const QByteArray full = requestListText(QStringLiteral("osm"), column(16, 35000, maxRequestPieces));
        QVERIFY(full.endsWith('\n'));
        const RequestList list = readRequestList(full);
        QCOMPARE(list.jobCount(), maxRequestPieces);
        QCOMPARE(list.lines.last().job.TileY, QString::number(maxRequestPieces - 1));
    }

    void listIsWrittenOnlyWhileNoRequestFileIsThere()
    {
        QTemporaryDir dir;
        // The folder is passed with its slash at the end, as the expected path is the folder text
        // with the file name put straight after it.
        const QString programDir = dir.path() + u'/';
        const QString path = requestFilePath(programDir);
        QCOMPARE(path, programDir + QStringLiteral("gettiles"));
        QVERIFY(previousListTaken(programDir));
        const QByteArray first = requestListText(QStringLiteral("osm"), column(3, 1, 5));
        QVERIFY(writeRequestList(programDir, first));
        QCOMPARE(readFile(path), first);
        QVERIFY(!previousListTaken(programDir));

        const QByteArray second = requestListText(QStringLiteral("osm"), column(3, 2, 5));
        // A list still waiting is reported by false and left as it was; the caller may try again
        // later.
        QVERIFY(!writeRequestList(programDir, second));
        QCOMPARE(readFile(path), first);
        // Removing the file stands for the running program taking the list, after which the same
        // write succeeds.
        QFile::remove(path);
        QVERIFY(writeRequestList(programDir, second));
        QCOMPARE(readFile(path), second);
        // No temporary file is left behind either way.
        QCOMPARE(QDir(programDir).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("gettiles")});
    }

    void unwritableFolderIsAnError()
    {
        QTemporaryDir dir;
        const QString missing = dir.path() + QStringLiteral("/missing/");
        // A folder that can't be written to throws and does not return false. A caller that
        // repeats the call while it returns false, as the next test does, would otherwise never
        // end.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, writeRequestList(missing, "osm 0 0 0\n"));
    }

    // A reader that takes and deletes each list as the program does, while lists of 32767 lines are
    // written one after the other, only ever finds whole lists.
    void readerNeverSeesHalfAList()
    {
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        constexpr int listCount = 6;
        QList<QByteArray> lists;
        // Each list has its own x, 35000 to 35005, so a lost, repeated or mixed list can't pass
        // for another.
        for (int i = 0; i < listCount; ++i)
            lists.append(
                requestListText(QStringLiteral("osm"), column(16, 35000 + quint32(i), maxRequestPieces)));

        std::atomic<bool> writing{true};
        QList<QByteArray> seen;
        std::thread reader([&] {
            const QString path = requestFilePath(programDir);
            // The flag has to be read before the file is looked for. The other way round, the
            // reader could find no file, the writer could then place the last list and clear the
            // flag, and the reader would leave with that list unread.
            while (writing || QFile::exists(path)) {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                seen.append(file.readAll());
                file.close();
                // This deletes the list just read and not a newer one, because the writer places
                // nothing while a file is at this path.
                QFile::remove(path);
            }
        });
        for (const QByteArray& list : lists) {
            // False means the reader has not yet removed the previous list, so the same list is
            // offered again until it is taken.
            while (!writeRequestList(programDir, list))
                std::this_thread::yield();
        }
        // Cleared only after the last list is in place, which lets the reader's check for the file
        // find it.
        writing = false;
        // The reader alone touches seen until it is joined. The checks come after the join also
        // because a failed QCOMPARE returns at once, and destroying a thread not yet joined ends
        // the program.
        reader.join();
        QCOMPARE(seen.size(), listCount);
        // On failure the size is printed and not the content, which runs to thousands of lines.
        for (int i = 0; i < listCount; ++i)
            QVERIFY2(seen[i] == lists[i],
                     qPrintable(QStringLiteral("list %1: %2 bytes").arg(i).arg(seen[i].size())));
    }
};

QTEST_GUILESS_MAIN(TestRequestWriter)
#include "test_request_writer.moc"
