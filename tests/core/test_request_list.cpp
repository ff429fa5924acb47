// A request file's bytes read as a list: jobs, refused lines with their log entries, the piece limit.
#include "core/fetch/RequestFile.h"

#include <QtTest>

namespace {
// Jobs of a request file's content as "maptype,zoom,x,y" (refused lines left out).
QStringList jobsOf(const QByteArray& content)
{
    QStringList jobs;
    for (const RequestLine& line : readRequestList(content).lines) {
        if (line.refusal.isEmpty())
            jobs << QStringList{line.job.MapType, line.job.Zoom, line.job.TileX, line.job.TileY}.join(u',');
    }
    return jobs;
}
} // namespace

class TestRequestList : public QObject {
    Q_OBJECT

private slots:
    void linesBecomeJobs_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("jobs");
        QTest::newRow("two identical lines")
            << QByteArray("osm 1 2 3\nosm 1 2 3\n") << QStringList{"osm,1,2,3", "osm,1,2,3"};
        QTest::newRow("fifth field ignored") << QByteArray("osm 1 2 3 extra") << QStringList{"osm,1,2,3"};
        QTest::newRow("CR LF line ends")
            << QByteArray("osm 1 2 3\r\nosm 4 5 6\r\n") << QStringList{"osm,1,2,3", "osm,4,5,6"};
        QTest::newRow("empty line skipped, trailing LF")
            << QByteArray("osm 1 2 3\n\nosm 4 5 6\n") << QStringList{"osm,1,2,3", "osm,4,5,6"};
        QTest::newRow("map type may hold a question mark")
            << QByteArray("o?m 1 2 3") << QStringList{"o?m,1,2,3"};
        QTest::newRow("hidden-looking fields are fine")
            << QByteArray(".osm 1 2 .3") << QStringList{".osm,1,2,.3"};
    }

    void linesBecomeJobs()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, jobs);
        QCOMPARE(jobsOf(content), jobs);
    }

    void unsafeOrIncompleteLinesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("two fields") << QByteArray("osm 5");
        QTest::newRow("two blanks") << QByteArray("osm  1 2");
        QTest::newRow("leading blank") << QByteArray(" osm 1 2 3");
        QTest::newRow("slash") << QByteArray("osm 1 2/3 4");
        QTest::newRow("backslash") << QByteArray("os\\m 1 2 3");
        QTest::newRow("dot dot") << QByteArray(".. 1 2 3");
        QTest::newRow("dot") << QByteArray("osm . 2 3");
        QTest::newRow("absolute path") << QByteArray("/etc 1 2 3");
        QTest::newRow("tab") << QByteArray("osm\t1 2 3 4");
        QTest::newRow("NUL") << QByteArray("osm 1 2 3\0x", 11);
        QTest::newRow("DEL") << QByteArray("osm 1 2 3\x7f");
        QTest::newRow("query in y") << QByteArray("osm 1 2 3?a=b");
        QTest::newRow("fragment in x") << QByteArray("osm 1 #2 3");
        QTest::newRow("escape in zoom") << QByteArray("osm %2e 2 3");
    }

    void unsafeOrIncompleteLinesAreRefused()
    {
        QFETCH(QByteArray, line);
        const RequestList list = readRequestList(line);
        QCOMPARE(list.lines.size(), 1);
        QVERIFY(list.lines.first().refusal.startsWith(QStringLiteral("Ungültige Zeile übersprungen (")));
        QVERIFY(jobsOf(line).isEmpty());
    }

    void refusedLineKeepsItsPlaceAndShowsNoControlCharacter()
    {
        const RequestList list = readRequestList(QByteArray("osm 1 2 3\nosm 1\t2 3\nosm 4 5 6\n"));
        QCOMPARE(list.lines.size(), 3);
        QVERIFY(list.lines.at(0).refusal.isEmpty());
        QCOMPARE(list.lines.at(1).refusal,
                 QStringLiteral("Ungültige Zeile übersprungen (weniger als vier Felder): \"osm 1?2 3\""));
        QCOMPARE(list.lines.at(2).job.TileY, QStringLiteral("6"));
        QVERIFY(!list.tooManyPieces);
    }

    void pieceLimit_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("tooMany");
        QTest::addColumn<bool>("beforeFirst");
        QTest::addColumn<int>("read");
        QTest::newRow("32766 lines and a final line feed") << 32766 << false << false << 32766;
        QTest::newRow("32767 lines and a final line feed") << 32767 << true << false << 32767;
        QTest::newRow("32768 lines and a final line feed") << 32768 << true << true << 0;
    }

    void pieceLimit()
    {
        QFETCH(int, lines);
        QFETCH(bool, tooMany);
        QFETCH(bool, beforeFirst);
        QFETCH(int, read);
        QByteArray text;
        for (int i = 0; i < lines; ++i)
            text += "osm 5 17 " + QByteArray::number(i) + '\n';
        const RequestList list = readRequestList(text);
        QCOMPARE(list.tooManyPieces, tooMany);
        QCOMPARE(list.failsBeforeFirstLine, beforeFirst);
        QCOMPARE(list.lines.size(), read);
    }
};

QTEST_APPLESS_MAIN(TestRequestList)
#include "test_request_list.moc"
