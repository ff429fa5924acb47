// The outcome records the program keeps of its lists, and how a waiting caller reads its own lists'
// outcomes from them.
#include "core/fetch/ListOutcomes.h"
#include "core/fetch/ListWait.h"
#include "core/fetch/RequestFileWatch.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray digestOf(const QByteArray& content)
{
    return contentDigest(content);
}

ListOutcome record(quint64 number, const QByteArray& content, quint64 stored, quint64 notStored)
{
    return {number, digestOf(content), stored, notStored};
}

} // namespace

class TestListWait : public QObject {
    Q_OBJECT

private slots:
    void recordsAreReadAsWritten_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<ListOutcome>>("records");
        const QByteArray hex = digestOf("osm 1 0 0\n").toHex();
        QTest::newRow("two records") << QByteArray("7 " + hex + " 3 1\n8 " + hex + " 4 0\n")
                                     << QList<ListOutcome>{record(7, "osm 1 0 0\n", 3, 1),
                                                           record(8, "osm 1 0 0\n", 4, 0)};
        QTest::newRow("upper-case digest, no final line end")
            << QByteArray("1 " + hex.toUpper() + " 0 2")
            << QList<ListOutcome>{record(1, "osm 1 0 0\n", 0, 2)};
        QTest::newRow("lines that are no record are passed over")
            << QByteArray("\nx " + hex + " 1 1\n2 " + hex.left(63) + " 1 1\n3 " + hex + " 1\n4 " + hex +
                          " -1 2\n5 " + hex + " 1 1 9\n6 " + hex + " 1 1\n")
            << QList<ListOutcome>{record(6, "osm 1 0 0\n", 1, 1)};
        QTest::newRow("empty") << QByteArray() << QList<ListOutcome>{};
    }

    void recordsAreReadAsWritten()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<ListOutcome>, records);
        QCOMPARE(parseListOutcomes(text), records);
        QCOMPARE(parseListOutcomes(listOutcomesText(records)), records);
    }

    // Each record is numbered after the last one, the file keeps the newest 16 and is replaced whole.
    void recordingNumbersAndKeepsTheNewest()
    {
        QTemporaryDir dir;
        const QString programDir = dir.path() + u'/';
        QCOMPARE(lastListOutcomeNumber(programDir), quint64(0));
        for (int k = 1; k <= keptListOutcomes + 3; ++k)
            recordListOutcome(programDir, digestOf(QByteArray::number(k)), quint64(k), 1);
        const QList<ListOutcome> kept = readListOutcomes(programDir);
        QCOMPARE(kept.size(), keptListOutcomes);
        QCOMPARE(kept.first(), record(4, QByteArray::number(4), 4, 1));
        QCOMPARE(kept.last(), record(keptListOutcomes + 3, QByteArray::number(keptListOutcomes + 3),
                                     keptListOutcomes + 3, 1));
        QCOMPARE(lastListOutcomeNumber(programDir), quint64(keptListOutcomes + 3));
        QFile file(programDir + listOutcomesFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("4 " + digestOf("4").toHex() + " 4 1\n"));
        QCOMPARE(QDir(programDir).entryList(QDir::Files | QDir::Hidden), QStringList{listOutcomesFileName()});
    }

    // A written list's outcome is a record of its content added after it was written, each record
    // counted for one list only.
    void listsTakeTheirOwnRecords_data()
    {
        QTest::addColumn<QList<ListOutcome>>("records");
        QTest::addColumn<QList<int>>("ended");
        QTest::addColumn<quint64>("stored");
        QTest::addColumn<quint64>("notStored");
        // Lists 1 ("a") and 2 ("b") were written after record 5, list 3 ("a" again) after record 9.
        QTest::newRow("none yet") << QList<ListOutcome>{record(5, "a", 9, 9)} << QList<int>{} << quint64(0)
                                  << quint64(0);
        QTest::newRow("an older record of the same content is not the list's")
            << QList<ListOutcome>{record(4, "a", 9, 9), record(5, "a", 9, 9), record(6, "c", 1, 0)}
            << QList<int>{} << quint64(0) << quint64(0);
        QTest::newRow("first list") << QList<ListOutcome>{record(5, "b", 9, 9), record(6, "a", 3, 1)}
                                    << QList<int>{1} << quint64(3) << quint64(1);
        QTest::newRow("a later record of the same content is the next list's")
            << QList<ListOutcome>{record(6, "a", 3, 1), record(7, "b", 2, 0), record(8, "a", 5, 0)}
            << QList<int>{1, 2} << quint64(5) << quint64(1);
        QTest::newRow("all three") << QList<ListOutcome>{record(6, "a", 3, 1), record(7, "b", 2, 0),
                                                         record(10, "a", 5, 0)}
                                   << QList<int>{1, 2, 3} << quint64(10) << quint64(1);
    }

    void listsTakeTheirOwnRecords()
    {
        QFETCH(QList<ListOutcome>, records);
        QFETCH(QList<int>, ended);
        QFETCH(quint64, stored);
        QFETCH(quint64, notStored);
        ListWait wait;
        wait.addWritten(1, "a", 5);
        wait.addWritten(2, "b", 5);
        wait.addWritten(3, "a", 9);
        QList<int> endedNow;
        for (const ListWait::Ended& list : wait.take(records))
            endedNow.append(list.list);
        QCOMPARE(endedNow, ended);
        QVERIFY(wait.take(records).isEmpty()); // told once
        QCOMPARE(wait.stored(), stored);
        QCOMPARE(wait.notStored(), notStored);
        QCOMPARE(wait.allEnded(), ended.size() == 3);
        QCOMPARE(wait.waitingList(), ended.size() == 3 ? 0 : int(ended.size()) + 1);
    }

    void programIsGoneOnlyAfterTheTimeGranted()
    {
        ProgramPresence presence(0);
        QVERIFY(!presence.goneFor(1000, 1000));
        QVERIFY(presence.goneFor(1000, 1001));
        presence.note(true, 1500);
        presence.note(false, 2000);
        QVERIFY(!presence.goneFor(1000, 2500));
        QVERIFY(presence.goneFor(1000, 2501));
        presence.listWritten(3000); // a new list gets the whole time
        QVERIFY(!presence.goneFor(1000, 4000));
        QVERIFY(!presence.goneFor(0, 3000));
        QVERIFY(presence.goneFor(0, 3001));
        presence.note(true, 3100); // seen now: not gone, even with no time granted
        QVERIFY(!presence.goneFor(0, 3100));
    }

    void linesTellTheOutcome_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("list ended") << listEndedLine({2, 98, 2})
                                    << "Orvanto hat Liste 2 abgearbeitet: 98 von 100 Kacheln gespeichert, 2 "
                                       "nicht gespeichert.";
        QTest::newRow("all stored") << waitOutcomeLine(40000, 0)
                                    << "Ergebnis: 40.000 von 40.000 Kacheln gespeichert.";
        QTest::newRow("some not") << waitOutcomeLine(39998, 2)
                                  << "Ergebnis: 39.998 von 40.000 Kacheln gespeichert, 2 nicht gespeichert.";
        QTest::newRow("list left there")
            << noProgramLine(QStringLiteral("/opt/o/"), 1, true)
            << "Orvanto läuft nicht im Programmordner /opt/o/; die Anfrageliste dort ist nicht abgearbeitet "
               "und bleibt liegen, bis es dort gestartet wird. Warten ohne Ergebnis beendet.";
        QTest::newRow("list taken, no outcome")
            << noProgramLine(QStringLiteral("/opt/o/"), 3, false)
            << "Orvanto läuft nicht mehr im Programmordner /opt/o/ und hat kein Ergebnis für Liste 3 "
               "hinterlassen. Warten ohne Ergebnis beendet.";
    }

    void linesTellTheOutcome()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(line, expected);
    }
};

QTEST_GUILESS_MAIN(TestListWait)
#include "test_list_wait.moc"
