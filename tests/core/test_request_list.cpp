// A request file's bytes read as a list: jobs, refused lines with their log entries, the piece limit.
#include "core/fetch/RequestFile.h"

#include <QtTest>

namespace {
// Jobs of a request file's content as "maptype,zoom,x,y" (refused lines left out).
QStringList jobsOf(const QByteArray& content)
{
    // An accepted line is known by its empty refusal, so the count and order of the result show
    // which lines became jobs. The fields are joined with commas and not quoted, so a row whose
    // field holds a comma could not be told from one with an extra field.
    QStringList jobs;
    // The range is a data member of the returned temporary, which the loop keeps alive to its end.
    // A getter returning a reference in its place would leave the loop reading a destroyed list
    // before C++23.
    for (const RequestLine& line : readRequestList(content).lines) {
        if (line.refusal.isEmpty())
            jobs << QStringList{line.job.MapType, line.job.Zoom, line.job.TileX, line.job.TileY}.join(u',');
    }
    return jobs;
}
} // namespace

// The tests hand bytes straight to readRequestList, without a file. The accepting and refusing
// tables belong together: a character allowed in the map type may be refused in zoom, x or y, so a
// changed rule usually needs a row in both.
class TestRequestList : public QObject {
    Q_OBJECT

private slots:
    void linesBecomeJobs_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("jobs");
        QTest::newRow("two identical lines")
            << QByteArray("osm 1 2 3\nosm 1 2 3\n")
            << QStringList{QStringLiteral("osm,1,2,3"), QStringLiteral("osm,1,2,3")};
        // This row also has no line feed at its end, so the last line counts without one.
        QTest::newRow("fifth field ignored")
            << QByteArray("osm 1 2 3 extra") << QStringList{QStringLiteral("osm,1,2,3")};
        QTest::newRow("CR LF line ends")
            << QByteArray("osm 1 2 3\r\nosm 4 5 6\r\n")
            << QStringList{QStringLiteral("osm,1,2,3"), QStringLiteral("osm,4,5,6")};
        QTest::newRow("empty line skipped, trailing LF")
            << QByteArray("osm 1 2 3\n\nosm 4 5 6\n")
            << QStringList{QStringLiteral("osm,1,2,3"), QStringLiteral("osm,4,5,6")};
        QTest::newRow("map type may hold a question mark")
            << QByteArray("o?m 1 2 3") << QStringList{QStringLiteral("o?m,1,2,3")};
        // A dot is refused only when "." or ".." is the whole field; as the start of a longer
        // field it passes. The y of ".3" also shows that fields need not be numbers.
        QTest::newRow("hidden-looking fields are fine")
            << QByteArray(".osm 1 2 .3") << QStringList{QStringLiteral(".osm,1,2,.3")};
        QTest::newRow("map type may hold a semicolon")
            << QByteArray("o;m 1 2 3") << QStringList{QStringLiteral("o;m,1,2,3")};
        // The first literal is split after \x9f because a hex escape takes in every hex digit that
        // follows, and the next letter, "e", is one.
        QTest::newRow("UTF-8 map types")
            << QByteArray("Stra\xc3\x9f"
                          "enkarte 1 2 3\n\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0 4 5 6\n")
            << QStringList{QString::fromUtf8("Stra\u00dfenkarte,1,2,3"),
                           QString::fromUtf8("\u043a\u0430\u0440\u0442\u0430,4,5,6")};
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
        // There are four good fields after the blank, so this row fails if leading blanks are ever
        // trimmed.
        QTest::newRow("leading blank") << QByteArray(" osm 1 2 3");
        QTest::newRow("slash") << QByteArray("osm 1 2/3 4");
        QTest::newRow("backslash") << QByteArray("os\\m 1 2 3");
        QTest::newRow("dot dot") << QByteArray(".. 1 2 3");
        QTest::newRow("dot") << QByteArray("osm . 2 3");
        QTest::newRow("absolute path") << QByteArray("/etc 1 2 3");
        // Split at blanks this gives four fields, the first being "osm\t1", so the tab alone is
        // the reason to refuse it and not a missing field.
        QTest::newRow("tab") << QByteArray("osm\t1 2 3 4");
        // The length is given because the constructor would otherwise stop at the NUL and leave
        // the valid line "osm 1 2 3". The 11 bytes are those nine, the NUL and the x.
        QTest::newRow("NUL") << QByteArray("osm 1 2 3\0x", 11);
        QTest::newRow("DEL") << QByteArray("osm 1 2 3\x7f");
        // From here to the semicolon rows, zoom, x and y are tested with characters that have a
        // meaning in a URL. The map type may hold the question mark and the semicolon, as the
        // accepting table shows.
        QTest::newRow("query in y") << QByteArray("osm 1 2 3?a=b");
        QTest::newRow("fragment in x") << QByteArray("osm 1 #2 3");
        QTest::newRow("escape in zoom") << QByteArray("osm %2e 2 3");
        QTest::newRow("FTP type in y") << QByteArray("osm 1 2 3;type=d");
        QTest::newRow("semicolon in zoom") << QByteArray("osm 1; 2 3");
        QTest::newRow("semicolon in x") << QByteArray("osm 1 ;2 3");
        QTest::newRow("not UTF-8") << QByteArray("osm\xe4 1 2 3");
        // \xc3 opens a two-byte sequence, and the line ends before its second byte.
        QTest::newRow("cut UTF-8 sequence") << QByteArray("osm 1 2 3\xc3");
        QTest::newRow("UTF-8 of a surrogate") << QByteArray("osm 1 2 \xed\xa0\x80");
        const struct {
            const char* name;
            char32_t character;
        } hidden[] = {{"C1 next line U+0085", 0x85},
                      {"C1 control U+009B", 0x9b},
                      {"line separator U+2028", 0x2028},
                      {"paragraph separator U+2029", 0x2029},
                      {"right-to-left override U+202E", 0x202e},
                      {"zero-width space U+200B", 0x200b},
                      {"byte-order mark U+FEFF", 0xfeff},
                      {"language tag U+E0001", 0xe0001}};
        // Each character is tried in the first and the last field, as the map type has looser
        // rules than y. fromUcs4 gives one or two UTF-16 units: U+E0001 becomes the pair DB40
        // DC01, so a check that looks at single units would miss what it stands for.
        for (const auto& c : hidden) {
            const QByteArray utf8 = QStringView(QChar::fromUcs4(c.character)).toUtf8();
            QTest::addRow("%s in the map type", c.name) << "os" + utf8 + "m 1 2 3";
            QTest::addRow("%s in y", c.name) << "osm 1 2 3" + utf8;
        }
    }

    void unsafeOrIncompleteLinesAreRefused()
    {
        QFETCH(QByteArray, line);
        const RequestList list = readRequestList(line);
        QCOMPARE(list.lines.size(), 1);
        // Only the common start is compared here, as the reason in the parentheses differs from
        // row to row.
        QVERIFY(list.lines.first().refusal.startsWith(QStringLiteral("Ungültige Zeile übersprungen (")));
        QVERIFY(jobsOf(line).isEmpty());
    }

    void refusedLineKeepsItsPlaceAndShowsNoControlCharacter()
    {
        // The second line splits into "osm", "1\t2" and "3": it has both a tab and too few fields,
        // and the field count is the reason reported. The literal is split after \xae because the
        // 8 that follows is a hex digit.
        const RequestList list = readRequestList(QByteArray("osm 1 2 3\nosm 1\t2 3\nosm 7 \xe2\x80\xae"
                                                            "8 9\nosm\xff 1 2 3\nosm 4 5 6\n"));
        QCOMPARE(list.lines.size(), 5);
        QVERIFY(list.lines.at(0).refusal.isEmpty());
        QCOMPARE(list.lines.at(1).refusal,
                 QStringLiteral("Ungültige Zeile übersprungen (weniger als vier Felder): \"osm 1?2 3\""));
        QCOMPARE(list.lines.at(2).refusal,
                 QStringLiteral("Ungültige Zeile übersprungen (Steuer- oder Formatzeichen in einem Feld): "
                                "\"osm 7 ?8 9\""));
        // A byte that is not UTF-8 shows as U+FFFD, while the tab and the direction override above
        // show as a question mark.
        QCOMPARE(list.lines.at(3).refusal, QString::fromUtf8("Ungültige Zeile übersprungen (kein gültiger "
                                                             "UTF-8-Text): \"osm\ufffd 1 2 3\""));
        QCOMPARE(list.lines.at(4).job.TileY, QStringLiteral("6"));
        // Each keeps its line number, and a refused one its bytes as written.
        QCOMPARE(list.lines.at(4).line, 5);
        // The message can't give back the byte \xff once it is replaced, so the raw bytes are kept
        // beside it. An accepted line leaves them empty.
        QCOMPARE(list.lines.at(3).bytes, QByteArray("osm\xff 1 2 3"));
        QVERIFY(list.lines.at(0).bytes.isEmpty());
    }

    // A list longer than 16-bit counts is read whole, each line with its number in the file; empty
    // lines count as lines.
    void longListIsReadWhole()
    {
        constexpr int lines = 40000;
        QByteArray text;
        for (int i = 0; i < lines; ++i)
            text += "osm 16 " + QByteArray::number(i % 300) + ' ' + QByteArray::number(i) +
                    (i == 7 ? "\n\n" : "\n");
        const RequestList list = readRequestList(text);
        QCOMPARE(list.jobCount(), lines);
        QCOMPARE(list.lines.last().job.TileY, QString::number(lines - 1));
        QCOMPARE(list.lines.last().line, lines + 1);
        QCOMPARE(list.lines.at(7).line, 8);
        QCOMPARE(list.lines.at(8).line, 10);
        // Repeated field texts share one string.
        QVERIFY(list.lines.at(0).job.MapType.text().constData() ==
                list.lines.last().job.MapType.text().constData());
    }
};

QTEST_APPLESS_MAIN(TestRequestList)
#include "test_request_list.moc"
