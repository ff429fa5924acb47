#include "core/text/RuntimeError.h"
#include "core/servers/ServerList.h"
#include "support/FormFixture.h"

#include <QListWidget>
#include <QtTest>

class TestServerLists : public QObject {
    Q_OBJECT

private slots:
    void mixedSectionLoadsIntoTheRightListsAndSavesGrouped()
    {
        FormFixture fixture;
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
        QVERIFY(after.contains("[SERVERLIST]\n0|0|http://s1/| osm |\n0|3|http://s2/|topo|\n"
                               "1|7|http://p1/|tiles|\n1|0|http://p2/|osm|\n"));
        QVERIFY(!after.contains("2|junk"));
        QVERIFY(after.contains("[OTHER]\nkeep=1\n"));
        QVERIFY(after.contains("STime=5"));
    }

    void emptyListsRemoveTheSection()
    {
        FormFixture fixture;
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
        fixture.form().StandardServers.append(
            ServerEntry{QStringLiteral("http://a/"), 0, 0, QStringLiteral("osm"), 0});
        const int beeps = Desktop::beepCount();
        QVERIFY(fixture.form().ServerLissteSave());
        QCOMPARE(Desktop::beepCount() - beeps, 1);
        QCOMPARE(fixture.iniContent(), QByteArray("[SERVERLIST]\n0|0|http://a/|osm|\n"));
    }
};

QTEST_MAIN(TestServerLists)
#include "test_server_lists.moc"
