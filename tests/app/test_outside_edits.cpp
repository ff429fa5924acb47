/*
 * Changes the INI file behind an open window and checks that the outside change and the window's
 * own one both survive. Each test loads a small INI, stops the file timer and then fixes the order
 * of steps itself: hand edit, optional poll, click in the window. Results are compared in the file
 * and in the window's controls, since either could be right while the other is stale. The hardest
 * order, an edit between the window's read and its write, is forced through a hook in IniFileEdit.
 */
#include "core/config/IniFileEdit.h"
#include "support/FormFixture.h"
#include "support/ListTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

// The first field tells the lists apart: 0 is a standard server, and moving one to the preferred
// list turns it into 1.
const QByteArray a = "0|0|http://a.example/|osm|\n";
const QByteArray b = "0|0|http://b.example/|osm|\n";
const QByteArray x = "0|0|http://x.example/|topo|\n"; // added by hand

// Another program adds a server line (the server section is the file's last).
void editByHand(const FormFixture& fixture)
{
    // Appending works only while the file ends with a line break; otherwise x would join the last
    // server line.
    writeFile(fixture.iniPath(), fixture.iniContent() + x);
}

} // namespace

// The INI changed by another program while the window runs: nothing of either change is lost.
class TestOutsideEdits final : public QObject {
    Q_OBJECT

private slots:
    void handEditAndWindowChangeAreBothKept_data()
    {
        QTest::addColumn<bool>("handFirst");
        QTest::addColumn<bool>("pollBetween"); // the window looks at the file before its change
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QStringList>("standard");
        QTest::addColumn<QStringList>("preferred");

        // Hand first: the window then deletes a. Window first: it deletes a, the hand adds x, and the
        // window moves b to the preferred list.
        const QStringList handFirst{QStringLiteral("osm\t\thttp://b.example/"),
                                    QStringLiteral("topo\t\thttp://x.example/")};
        QTest::newRow("hand edit, then the window's change")
            << true << false << b + x << handFirst << QStringList{};
        QTest::newRow("hand edit taken up, then the window's change")
            << true << true << b + x << handFirst << QStringList{};
        // The moved server is written at the end of the section, so b, which stood before x, now
        // follows it.
        const QByteArray windowFirst = x + "1|0|http://b.example/|osm|\n";
        QTest::newRow("the window's change, then the hand edit, then another change")
            << false << false << windowFirst << QStringList{QStringLiteral("topo\t\thttp://x.example/")}
            << QStringList{QStringLiteral("osm\t\thttp://b.example/")};
        QTest::newRow("the window's change, the hand edit taken up, another change")
            << false << true << windowFirst << QStringList{QStringLiteral("topo\t\thttp://x.example/")}
            << QStringList{QStringLiteral("osm\t\thttp://b.example/")};
    }
    void handEditAndWindowChangeAreBothKept()
    {
        QFETCH(bool, handFirst);
        QFETCH(bool, pollBetween);
        QFETCH(QByteArray, section);
        QFETCH(QStringList, standard);
        QFETCH(QStringList, preferred);

        FormFixture fixture;
        fixture.writeIni("[SETTINGS]\nSTime=4\n[SERVERLIST]\n" + a + b);
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        // A timer poll between the steps would take up the hand edit in the rows that are meant to
        // go without one.
        form.Timer_FileList->stop();
        auto deleteA = [&] {
            form.List1->item(0)->setSelected(true);
            // The answer must be queued before the click, because the confirmation box opens while
            // the click is being handled.
            fixture.responder.answer(QMessageBox::Yes);
            form.Command4->click();
        };
        if (handFirst) {
            editByHand(fixture);
            if (pollBetween) {
                form.PollRequestFile();
                // The poll alone must bring in x: a, b and x are listed before anything is
                // deleted.
                QCOMPARE(listLines(form.List1).size(), 3);
            }
            deleteA();
        } else {
            deleteA();
            editByHand(fixture);
            if (pollBetween) {
                form.PollRequestFile();
                QCOMPARE(listLines(form.List1).size(), 2);
            }
            // Row 0 is b whether or not the poll has added x below it, so both rows of the data
            // table select the same server.
            form.List1->item(0)->setSelected(true); // b
            form.Command5->click();
        }
        QVERIFY(fixture.responder.done());
        QCOMPARE(serverSection(fixture.iniContent()), section);
        QVERIFY(fixture.iniContent().startsWith("[SETTINGS]\nSTime=4\n"));
        QCOMPARE(listLines(form.List1), standard);
        QCOMPARE(listLines(form.List2), preferred);
        // The tables behind the lists are checked too, as a list widget could show the right lines
        // over outdated servers.
        QCOMPARE(displayTexts(form.StandardServers), standard);
        QCOMPARE(displayTexts(form.PreferredServers), preferred);
    }

    // Another program writes between the window's read of the file and its write.
    void handEditJustBeforeTheWindowsWriteIsKept()
    {
        FormFixture fixture;
        fixture.writeIni("[SETTINGS]\nSTime=4\n[SERVERLIST]\n" + a + b);
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        bool edited = false;
        IniFileEdit::setBeforeCompareHook([&] {
            // Only the first call edits the file. If the write is tried again the hook runs again,
            // and a second x would spoil the expected section.
            if (!std::exchange(edited, true))
                editByHand(fixture);
        });
        form.List1->item(1)->setSelected(true);
        form.Command5->click(); // b to the preferred list
        // The hook refers to locals of this test, so it is removed before the first check that
        // could leave the function early.
        IniFileEdit::setBeforeCompareHook({});
        QVERIFY(edited);
        // b leaves its old place and goes to the end, behind the x that arrived in the meantime.
        QCOMPARE(serverSection(fixture.iniContent()), a + x + "1|0|http://b.example/|osm|\n");
        QCOMPARE(listLines(form.List1), (QStringList{QStringLiteral("osm\t\thttp://a.example/"),
                                                     QStringLiteral("topo\t\thttp://x.example/")}));
        QCOMPARE(listLines(form.List2), QStringList{QStringLiteral("osm\t\thttp://b.example/")});
    }

    void settingsChangedOutsideAreShown()
    {
        FormFixture fixture;
        fixture.writeIni("[SETTINGS]\nSTime=4\nTimeEnd=20\nProEnd=0\nTopServer=0\n[SERVERLIST]\n" + a);
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        QCOMPARE(form.Combo1->currentText(), QStringLiteral("4"));
        // All four settings differ from the loaded ones, so a control that was not refreshed
        // cannot pass by chance.
        const QByteArray edited =
            "[SETTINGS]\nSTime=30\nTimeEnd=45\nProEnd=1\nTopServer=1\n[SERVERLIST]\n" + a;
        writeFile(fixture.iniPath(), edited);
        form.PollRequestFile();
        QCOMPARE(form.Combo1->currentText(), QStringLiteral("30"));
        QCOMPARE(form.Combo2->currentText(), QStringLiteral("45"));
        QCOMPARE(form.ExitDelay, qint16(45));
        QCOMPARE(form.Check1->checkState(), Qt::Checked);
        QVERIFY(form.EndWhenDone);
        QCOMPARE(form.Check1_BServer->checkState(), Qt::Checked);
        // Setting the controls from the file must not be taken for user changes, which would write
        // the file again.
        QCOMPARE(fixture.iniContent(), edited); // shown, not written back

        // A setting the window changes afterwards goes onto the file as the other program left it.
        writeFile(fixture.iniPath(), edited + "0|0|http://b.example/|osm|\n");
        // No poll comes before this change, so the window has not yet seen b. Only ProEnd may
        // change in the file, and the new server line has to stay.
        form.Check1->setCheckState(Qt::Unchecked);
        QCOMPARE(fixture.iniContent(),
                 "[SETTINGS]\nSTime=30\nTimeEnd=45\nProEnd=0\nTopServer=1\n[SERVERLIST]\n" + a + b);
        QVERIFY(!form.EndWhenDone);
    }
};

QTEST_MAIN(TestOutsideEdits)
#include "test_outside_edits.moc"
