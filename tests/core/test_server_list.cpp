// Server lines as stored and shown, without any window.
#include "core/errors/RuntimeError.h"
#include "core/servers/ServerList.h"

#include <QtTest>

// Parsing has three outcomes that the tests keep apart: an entry, no entry for a line of an
// unknown kind, and a RuntimeError for a line that is malformed.
class TestServerList : public QObject {
    Q_OBJECT

private slots:
    // Each row must fill every column, so rows with loaded false carry dummy values that are not
    // compared.
    void storedLineIsRead_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("reserved");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("mapType");
        QTest::newRow("standard") << "0|0|http://a.example/tiles/|osm|" << true << 0 << 0
                                  << "http://a.example/tiles/"
                                  << "osm";
        QTest::newRow("preferred, reserved 7") << "1|7|ftp://b/|tiles|" << true << 1 << 7 << "ftp://b/"
                                               << "tiles";
        // Fields after the map type are ignored rather than refused.
        QTest::newRow("more than four fields") << "0|0|http://c/|osm|x|y" << true << 0 << 0 << "http://c/"
                                               << "osm";
        // Reading does not trim or change case, and the reserved number may be negative. Judging
        // blanks is left to unusedServerLineEntry, tested below.
        QTest::newRow("blanks and case kept")
            << "0|-3| HTTP://D/ | Topo |" << true << 0 << -3 << " HTTP://D/ "
            << " Topo ";
        // The kind is decided before the fields are counted: this line has two fields, which for
        // kind 0 or 1 would be an error.
        QTest::newRow("kind 2 skipped even when short") << "2|x" << false << 0 << 0 << ""
                                                        << "";
        QTest::newRow("kind -1 skipped") << "-1|0|http://e/|osm|" << false << 0 << 0 << ""
                                         << "";
    }

    void storedLineIsRead()
    {
        QFETCH(QString, line);
        QFETCH(bool, loaded);
        const std::optional<ServerEntry> entry = parseServerLine(line);
        QCOMPARE(entry.has_value(), loaded);
        // Without an entry there is nothing to dereference below.
        if (!loaded)
            return;
        // QTEST looks the expected value up by column name and needs exactly its type, hence the
        // casts to int.
        QTEST(int(entry->ListKind), "kind");
        QTEST(int(entry->Reserved), "reserved");
        QTEST(entry->Url, "url");
        QTEST(entry->MapType, "mapType");
        // The count is not part of the stored line and starts at zero.
        QCOMPARE(entry->ServerCount, qint16(0));
    }

    void badLineIsARunTimeError_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("kind not a number") << "a|0|http://a/|osm|";
        // The largest 16-bit value is 32767, so this is one too many and must not wrap to a
        // negative kind, which would be skipped silently.
        QTest::newRow("kind beyond 16 bits") << "32768|0|http://a/|osm|";
        // Three fields: the map type is missing.
        QTest::newRow("too few fields") << "0|0|http://a/";
        QTest::newRow("bad reserved") << "1|x|http://a/|osm|";
        QTest::newRow("empty line") << "";
    }

    void badLineIsARunTimeError()
    {
        QFETCH(QString, line);
        QVERIFY_THROWS_EXCEPTION(RuntimeError, parseServerLine(line));
    }

    // An empty entry means the line is usable and nothing is logged; otherwise the text gives the
    // reason and repeats the line unchanged.
    void unusableLinesAreNamedWithTheirReason_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("entry");
        QTest::newRow("usable") << "0|0|http://a/|osm|"
                                << "";
        QTest::newRow("preferred, extra fields") << "1|5|ftp://a/|topo|x|"
                                                 << "";
        QTest::newRow("kind 2")
            << "2|0|http://a/|osm|"
            << "Server-Zeile nicht verwendet (unbekannte Listenart 2): 2|0|http://a/|osm|";
        // The blanks around the numbers do no harm. Both URL and map type have blanks here, and
        // the map type is the one reported, so it is checked first.
        QTest::newRow("blanks around the bars")
            << "0 | 0 | http://a/ | osm |"
            << "Server-Zeile nicht verwendet (Leerzeichen im Kartentyp \" osm \"): 0 | 0 | http://a/ | osm |";
        QTest::newRow("no map type") << "0|0|http://a/||"
                                     << "Server-Zeile nicht verwendet (kein Kartentyp): 0|0|http://a/||";
        QTest::newRow("blank before the URL")
            << "0|0| http://a/|osm|"
            << "Server-Zeile nicht verwendet (Leerzeichen um die URL): 0|0| http://a/|osm|";
    }

    void unusableLinesAreNamedWithTheirReason()
    {
        QFETCH(QString, line);
        QFETCH(QString, entry);
        QCOMPARE(unusedServerLineEntry(line), entry);
    }

    void lineAndDisplayText()
    {
        // The values are URL, list kind, reserved, map type and count. The count 3 appears in none
        // of the texts below.
        ServerEntry entry{QStringLiteral("http://x/"), 1, 7, QStringLiteral("osm"), 3};
        QCOMPARE(storedServerLine(entry), QStringLiteral("1|7|http://x/|osm|"));
        QCOMPARE(ServerListText(entry), QStringLiteral("osm\t\thttp://x/"));
        // Entries are joined by a NUL character, with none after the last. The kind written is the
        // entry's own 1, although it is passed in the first list.
        QCOMPARE(serverSectionText({entry, entry}, {}),
                 QStringLiteral("1|7|http://x/|osm|") + QChar(0) + QStringLiteral("1|7|http://x/|osm|"));
        QVERIFY(serverSectionText({}, {}).isEmpty());
    }
};

// QTEST_GUILESS_MAIN runs the tests without a window system; the moc include must follow the
// class, which is declared in this source file.
QTEST_GUILESS_MAIN(TestServerList)
#include "test_server_list.moc"
