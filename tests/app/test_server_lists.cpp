/*
 * Checks how the server lists travel between the INI's SERVERLIST section and the form. Loading
 * sorts the stored lines into StandardServers and PreferredServers and shows them in List1 and
 * List2; ServerLissteSave writes both back as one section and leaves the other sections alone.
 * Each test writes its INI before the form loads, since the lists are filled then, and afterwards
 * compares the file's content, often byte for byte. Further tests cover a missing file, a save
 * that fails, long lists and several text encodings.
 */
#include "core/errors/RuntimeError.h"
#include "core/servers/ServerList.h"
#include "support/FileSizeLimit.h"
#include "support/FormFixture.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QStringEncoder>
#include <QtTest>

namespace {

// The kind is the first field of a line and decides the list: '0' for a standard server, '1' for a
// preferred one. The running number in the host name keeps the lines distinct, so a lost or
// swapped line shows up in a comparison.
QByteArray serverLines(int count, char kind)
{
    QByteArray lines;
    // The explicit QByteArray is needed: a char added to a plain string literal would move the
    // pointer instead of joining the text.
    for (int i = 0; i < count; ++i)
        lines += kind + QByteArray("|0|http://tile") + QByteArray::number(i) + ".example/osm/|osm|\n";
    return lines;
}

} // namespace

class TestServerLists : public QObject {
    Q_OBJECT

private slots:
    void mixedSectionLoadsIntoTheRightListsAndSavesGrouped()
    {
        FormFixture fixture;
        // The section mixes both kinds out of order and adds a line of unknown kind, one with
        // surplus fields and one with spaces around its map type. The foreign section shows
        // whether a save touches its neighbours.
        fixture.writeIni("[SETTINGS]\nSTime=5\n[SERVERLIST]\n"
                         "1|7|http://p1/|tiles|\n"
                         "0|0|http://s1/| osm |\n"
                         "2|junk\n"
                         "1|0|http://p2/|osm|extra|more\n"
                         "0|3|http://s2/|topo|\n"
                         "[OTHER]\nkeep=1\n");
        const QByteArray before = fixture.iniContent();
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        QCOMPARE(form.StandardServers.size(), 2);
        QCOMPARE(form.PreferredServers.size(), 2);
        // The spaces around the map type are kept, not trimmed, and the save below writes them
        // back.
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
        // Standard servers come first, then preferred ones, each group in the order of the file.
        // The second field survives (3 and 7), while the surplus fields after the map type are
        // dropped.
        QVERIFY(after.contains("[SERVERLIST]\n0|0|http://s1/| osm |\n0|3|http://s2/|topo|\n"
                               "1|7|http://p1/|tiles|\n1|0|http://p2/|osm|\n"));
        // A line of kind 2 goes into neither list, and since the section is written from the
        // lists, the save loses it.
        QVERIFY(!after.contains("2|junk"));
        QVERIFY(after.contains("[OTHER]\nkeep=1\n"));
        QVERIFY(after.contains("STime=5"));
    }

    void emptyListsRemoveTheSection()
    {
        FormFixture fixture;
        // The only line is of an unknown kind, so both lists are empty after loading.
        fixture.writeIni("[SERVERLIST]\n2|x\n[SETTINGS]\nProEnd=0\n");
        QVERIFY(fixture.load());
        QVERIFY(fixture.form().ServerLissteSave());
        // With nothing to store, the header goes as well. Comparing in upper case catches a header
        // left behind in another spelling.
        QVERIFY(!fixture.iniContent().toUpper().contains("SERVERLIST"));
        QVERIFY(fixture.iniContent().contains("ProEnd=0"));
    }

    // However the file spelled the section's name, a save writes it in upper case, once.
    void saveWritesTheHeaderInUpperCase()
    {
        FormFixture fixture;
        fixture.writeIni(
            "[ServerList]\n0|0|http://a/|osm|\n[SETTINGS]\nProEnd=0\n[serverlist]\n1|0|http://b/|osm|\n");
        QVERIFY(fixture.load());
        QVERIFY(fixture.form().ServerLissteSave());
        // Both sections are read, and their servers end up in one section at the place of the
        // first; the second header is gone.
        QCOMPARE(fixture.iniContent(),
                 QByteArray("[SERVERLIST]\n0|0|http://a/|osm|\n1|0|http://b/|osm|\n[SETTINGS]\nProEnd=0\n"));
    }

    // The save is one write: no delete step that would beep for the missing file.
    void saveWithoutFileCreatesIt()
    {
        FormFixture fixture;
        QVERIFY(fixture.load());
        // The entry goes straight into the list without a row in List1: the save works from the
        // server lists, not from the widgets.
        fixture.form().StandardServers.append(
            ServerEntry{QStringLiteral("http://a/"), 0, 0, QStringLiteral("osm"), 0});
        // Taken after loading, so that only beeps from the save itself count.
        const int beeps = Desktop::beepCount();
        QVERIFY(fixture.form().ServerLissteSave());
        QCOMPARE(Desktop::beepCount(), beeps);
        QCOMPARE(fixture.iniContent(), QByteArray("[SERVERLIST]\n0|0|http://a/|osm|\n"));
    }

    // A save that cannot be written whole (here: past the file-size limit) leaves the stored lists as
    // they were, and the move reports it.
    void failedSaveKeepsTheStoredLists()
    {
        FormFixture fixture;
        const QByteArray ini =
            "[SETTINGS]\nSTime=5\n[SERVERLIST]\n" + serverLines(20, '0') + "[OTHER]\nkeep=1\n";
        fixture.writeIni(ini);
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        // Row 3 is an arbitrary standard server; the click below moves the selected row.
        form.List1->item(3)->setSelected(true);
        fixture.responder.answer(QMessageBox::Ok); // the configuration file's error box
        fixture.responder.answer(QMessageBox::Ok); // the notice of the failed save
        {
            // The move changes one line's kind from 0 to 1, so the new file is exactly as long as
            // the old one, one byte more than the limit allows. The block ends the limit before
            // the checks that follow.
            const FileSizeLimit limit(ini.size() - 1);
            QVERIFY(limit.active());
            form.Command5->click(); // moves the server to the preferred list: a file of the same size
        }
        // The order matters: the file's own error box comes first, then the notice about the
        // server list.
        QCOMPARE(
            fixture.responder.texts(),
            (QStringList{QStringLiteral("Es ist beim schreiben in einer INI-Datei ein FEHLER "
                                        "aufgetreten!\r\nFehlercode: 61"),
                         QStringLiteral("Es ist beim speichern der Serverliste ein Fehler aufgetreten.")}));
        QCOMPARE(fixture.iniContent(), ini);
        QCOMPARE(QDir(fixture.dir()).entryList({QStringLiteral("orvanto.INI*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("orvanto.INI")}); // no temporary file left behind
        // After the failure, memory and file differ: the server is preferred in the running
        // program, but the INI still stores it as a standard one.
        QCOMPARE(form.PreferredServers.size(), 1);            // the move itself stands
    }

    void everyStoredServerIsLoadedAndSavedAgain_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("standard");
        QTest::addColumn<int>("preferred");
        QTest::addColumn<QByteArray>("saved");

        // Each line has 34 bytes plus the digits of its number, which makes 55890 bytes for 1500
        // lines, well past 32767.
        const QByteArray many = serverLines(1500, '0');
        // The lines are all standard servers in order and the header is already in upper case, so
        // the saved file has to equal the one read.
        QTest::newRow("1500 servers, more than 32767 bytes")
            << "[SERVERLIST]\n" + many + "[SETTINGS]\nSTime=5\n"
            << 1500 << 0 << "[SERVERLIST]\n" + many + "[SETTINGS]\nSTime=5\n";
        // The two sections give one standard and two preferred servers. The merged section stands
        // where the first one was, and the preferred server from the first section stays ahead of
        // the one from the second.
        QTest::newRow("a second section of the same name")
            << QByteArray("[SERVERLIST]\n1|0|http://p/|osm|\n[SETTINGS]\nSTime=5\n[ServerList]\n"
                          "0|0|http://s/|osm|\n1|0|http://q/|topo|\n[OTHER]\nkeep=1\n")
            << 1 << 2
            << QByteArray("[SERVERLIST]\n0|0|http://s/|osm|\n1|0|http://p/|osm|\n1|0|http://q/|topo|\n"
                          "[SETTINGS]\nSTime=5\n[OTHER]\nkeep=1\n");
    }

    void everyStoredServerIsLoadedAndSavedAgain()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, standard);
        QFETCH(int, preferred);
        QFETCH(QByteArray, saved);
        FormFixture fixture;
        fixture.writeIni(ini);
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        QCOMPARE(form.StandardServers.size(), standard);
        QCOMPARE(form.PreferredServers.size(), preferred);
        QCOMPARE(form.List1->count(), standard);
        QVERIFY(form.ServerLissteSave());
        QCOMPARE(fixture.iniContent(), saved);
    }

    // Template URLs with keys, braces and passwords are read and written back byte for byte, in every
    // encoding the INI may have.
    void templateUrlsSurviveTheRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("UTF-8") << QByteArray("UTF-8") << QByteArray("\n");
        QTest::newRow("UTF-8, CR LF") << QByteArray("UTF-8") << QByteArray("\r\n");
        QTest::newRow("UTF-16 with its mark") << QByteArray("UTF-16LE") << QByteArray("\r\n");
    }

    void templateUrlsSurviveTheRoundTrip()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, lineEnd);
        // The addresses hold braces, question marks and equals signs, one of them braces inside
        // the password, but no vertical bar, since that separates the fields of a line.
        const QStringList urls{QStringLiteral("https://t.example/{z}/{x}/{y}.png?key=AbC"),
                               QStringLiteral("http://h/tiles?x={x}&y={y}&z={z}"),
                               QStringLiteral("ftp://Karl:Ge{h}eim@h/{z}/{x}/{-y}@2x.jpg")};
        // The text is already in the form a save produces, with an upper-case header and standard
        // servers before preferred ones; otherwise the byte comparison at the end could not hold.
        QString text = QStringLiteral("[SETTINGS]\nSTime=5\n[SERVERLIST]\n0|0|") + urls.at(0) +
                       QStringLiteral("|osm|\n0|0|") + urls.at(1) + QStringLiteral("|q|\n1|0|") + urls.at(2) +
                       QStringLiteral("|tms|\n[OTHER]\nkeep=1\n");
        // Line ends are replaced before encoding, so that in UTF-16 the carriage return becomes a
        // full two-byte unit as well.
        text.replace(QStringLiteral("\n"), QString::fromLatin1(lineEnd));
        // UTF-8 is written without a byte order mark, UTF-16 with one.
        QStringEncoder encoder(encoding.constData(), encoding == "UTF-8" ? QStringConverter::Flag::Default
                                                                         : QStringConverter::Flag::WriteBom);
        QVERIFY(encoder.isValid());
        const QByteArray bytes = encoder.encode(text);
        FormFixture fixture;
        fixture.writeIni(bytes);
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        QCOMPARE(form.StandardServers.size(), 2);
        // The loaded values are checked as well, since a wrongly decoded address could still be
        // written back to the same bytes.
        QCOMPARE(form.StandardServers.at(0).Url, urls.at(0));
        QCOMPARE(form.StandardServers.at(1).Url, urls.at(1));
        QCOMPARE(form.PreferredServers.at(0).Url, urls.at(2));
        QVERIFY(form.ServerLissteSave());
        // Equal bytes show that the save kept the encoding, the mark and the line ends, not just
        // the addresses.
        QCOMPARE(fixture.iniContent(), bytes);
    }
};

QTEST_MAIN(TestServerLists)
#include "test_server_lists.moc"
