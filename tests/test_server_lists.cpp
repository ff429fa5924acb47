/*
 * Checks how server lines are parsed, written and shown, and how a form loads and saves them in
 * its INI file. The first tests call the free functions directly, the data-driven ones taking
 * their rows from the _data() slot of the same name. The last three go through a FormFixture of
 * their own: they write an INI file or leave it out, load, save and compare the file's content.
 */
#include "app/RuntimeError.h"
#include "servers/ServerList.h"
#include "support/FormFixture.h"

#include <QListWidget>
#include <QtTest>

class TestServerLists : public QObject {
    Q_OBJECT

private slots:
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
        // Fields after the fourth are dropped, here x and y.
        QTest::newRow("more than four fields") << "0|0|http://c/|osm|x|y" << true << 0 << 0 << "http://c/"
                                               << "osm";
        QTest::newRow("blanks and case kept")
            << "0|-3| HTTP://D/ | Topo |" << true << 0 << -3 << " HTTP://D/ "
            << " Topo ";
        // Two fields would be too few for kind 0 or 1, but the kind is judged first, so the line
        // is skipped without an error.
        QTest::newRow("kind 2 skipped even when short") << "2|x" << false << 0 << 0 << ""
                                                        << "";
        QTest::newRow("kind -1 skipped") << "-1|0|http://e/|osm|" << false << 0 << 0 << ""
                                         << "";
    }

    void storedLineIsRead()
    {
        QFETCH(QString, line);
        QFETCH(bool, loaded);
        const std::optional<ServerEntry> entry = ParseServerLine(line);
        QCOMPARE(entry.has_value(), loaded);
        // A skipped line has no entry to read; its remaining columns hold only fillers.
        if (!loaded)
            return;
        QTEST(int(entry->ListKind), "kind");
        QTEST(int(entry->Reserved), "reserved");
        QTEST(entry->Url, "url");
        QTEST(entry->MapType, "mapType");
        // The line has no field for the count, so a parsed entry starts with 0.
        QCOMPARE(entry->ServerCount, qint16(0));
    }

    void badLineIsARunTimeError_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("kind not a number") << "a|0|http://a/|osm|";
        // 32768 is one more than the largest qint16, 32767, so it must fail and not wrap to a
        // negative kind.
        QTest::newRow("kind beyond 16 bits") << "32768|0|http://a/|osm|";
        QTest::newRow("too few fields") << "0|0|http://a/";
        QTest::newRow("bad reserved") << "1|x|http://a/|osm|";
        QTest::newRow("empty line") << "";
    }

    void badLineIsARunTimeError()
    {
        QFETCH(QString, line);
        QVERIFY_THROWS_EXCEPTION(RuntimeError, ParseServerLine(line));
    }

    void lineAndDisplayText()
    {
        // The fifth value, ServerCount 3, appears in neither expected text.
        ServerEntry entry{QStringLiteral("http://x/"), 1, 7, QStringLiteral("osm"), 3};
        QCOMPARE(ServerLine(entry), QStringLiteral("1|7|http://x/|osm|"));
        QCOMPARE(ServerListText(entry), QStringLiteral("osm\t\thttp://x/"));
        // Entries are joined by a null character, with none after the last.
        QCOMPARE(ServerSectionText({entry, entry}, {}),
                 QStringLiteral("1|7|http://x/|osm|") + QChar(0) + QStringLiteral("1|7|http://x/|osm|"));
        QVERIFY(ServerSectionText({}, {}).isEmpty());
    }

    void mixedSectionLoadsIntoTheRightListsAndSavesGrouped()
    {
        FormFixture fixture;
        // Mixes both kinds with a line of kind 2 and one with surplus fields, so sorting, skipping
        // and trimming all show in one save.
        fixture.writeIni("[SETTINGS]\nSTime=5\n[SERVERLIST]\n"
                         "1|7|http://p1/|tiles|\n"
                         "0|0|http://s1/| osm |\n"
                         "2|junk\n"
                         "1|0|http://p2/|osm|extra|more\n"
                         "0|3|http://s2/|topo|\n"
                         "[OTHER]\nkeep=1\n");
        const QByteArray before = fixture.iniContent();
        QVERIFY(fixture.load());
        Form1& form = fixture.form();
        QCOMPARE(form.StandardServers.size(), 2);
        QCOMPARE(form.PreferredServers.size(), 2);
        QCOMPARE(form.List1->item(0)->text(), QStringLiteral(" osm \t\thttp://s1/"));
        QCOMPARE(form.List1->item(1)->text(), QStringLiteral("topo\t\thttp://s2/"));
        QCOMPARE(form.List2->item(0)->text(), QStringLiteral("tiles\t\thttp://p1/"));
        for (const ServerEntry& e : form.StandardServers)
            QCOMPARE(e.ListKind, qint16(0));
        for (const ServerEntry& e : form.PreferredServers)
            QCOMPARE(e.ListKind, qint16(1));
        QCOMPARE(fixture.iniContent(), before); // loading never rewrites

        QVERIFY(form.ServerLissteSave());
        const QByteArray after = fixture.iniContent();
        // Standard entries come first, then preferred ones, each in file order; the surplus
        // "extra|more" is gone while the blanks around osm stay.
        QVERIFY(after.contains("[SERVERLIST]\n0|0|http://s1/| osm |\n0|3|http://s2/|topo|\n"
                               "1|7|http://p1/|tiles|\n1|0|http://p2/|osm|\n"));
        QVERIFY(!after.contains("2|junk"));
        QVERIFY(after.contains("[OTHER]\nkeep=1\n"));
        QVERIFY(after.contains("STime=5"));
    }

    void emptyListsRemoveTheSection()
    {
        FormFixture fixture;
        // The only server line has kind 2, so both lists stay empty after loading and the save has
        // no entry to write.
        fixture.writeIni("[SERVERLIST]\n2|x\n[SETTINGS]\nProEnd=0\n");
        QVERIFY(fixture.load());
        QVERIFY(fixture.form().ServerLissteSave());
        QVERIFY(!fixture.iniContent().toUpper().contains("SERVERLIST"));
        QVERIFY(fixture.iniContent().contains("ProEnd=0"));
    }

    void saveWithoutFileBeepsOnceAndCreatesIt()
    {
        FormFixture fixture;
        QVERIFY(fixture.load());
        // No INI file was written, so the entry goes into the list directly.
        fixture.form().StandardServers.append(
            ServerEntry{QStringLiteral("http://a/"), 0, 0, QStringLiteral("osm"), 0});
        // The counter is read after loading, so only the beeps of the save are compared.
        const int beeps = Ui::beepCount();
        QVERIFY(fixture.form().ServerLissteSave());
        QCOMPARE(Ui::beepCount() - beeps, 1);
        QCOMPARE(fixture.iniContent(), QByteArray("[SERVERLIST]\n0|0|http://a/|osm|\n"));
    }
};

// The form's list widgets need the application object that QTEST_MAIN creates.
QTEST_MAIN(TestServerLists)
#include "test_server_lists.moc"
