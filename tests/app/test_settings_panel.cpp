/*
 * Checks the settings controls of the form: the two drop-downs of seconds, the two check boxes and
 * the countdown that ends the program. Choices must reach the INI file at once, and the countdown
 * must follow the current delay, the end box and new request lists. Countdown tests call the tick
 * handler by hand instead of waiting, so a tick is one call and the results do not depend on time.
 * Each test loads a form of its own through a fixture.
 */
#include "app/IniFile.h"
#include "support/FormFixture.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QTimer>
#include <QtTest>

class TestSettingsPanel : public QObject {
    Q_OBJECT

private slots:
    // The existing STime is replaced in place, missing keys are appended in the order they were
    // chosen, and the CRLF line ends and the spelling of the section name are kept.
    void choicesAreStoredAtOnce()
    {
        FormFixture fixture;
        fixture.writeIni("[Settings]\r\nSTime=30\r\n");
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        // Row 0 stands for 1 second, so row 44 is 45. QComboBox::setCurrentIndex does not emit
        // activated, the signal of a user's choice, hence the direct call of the handler.
        form.Combo2->setCurrentIndex(44);
        form.Combo2_Click();
        QCOMPARE(form.ExitDelay, qint16(45));
        form.Combo1->setCurrentIndex(0);
        form.Combo1_Click();
        form.Check1_BServer->setCheckState(Qt::Checked);
        QCOMPARE(fixture.iniContent(), QByteArray("[Settings]\r\nSTime=1\r\nTimeEnd=45\r\nTopServer=1\r\n"));
        QVERIFY(!form.Timer_Manager->isActive()); // the box alone does not rebuild
    }

    void greyBoxIsOnlyTickedAndUntickedByClicks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("Beenden EIN/AUS") << "ProEnd";
        QTest::newRow("Nur Bevorzugte Server verwenden") << "TopServer";
    }

    // A stored 2 shows the box grey; the user's clicks tick and untick it and never store 2.
    void greyBoxIsOnlyTickedAndUntickedByClicks()
    {
        QFETCH(QString, key);
        FormFixture fixture;
        fixture.writeIni("[SETTINGS]\nProEnd=2\nTopServer=2\n");
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        QCheckBox* box = key == u"ProEnd" ? form.Check1 : form.Check1_BServer;
        // Stored numbers are not Qt's enum values: 2 in the file is the grey state, whose Qt value
        // is 1, while a ticked box is stored as 1 although Qt::Checked is 2.
        QCOMPARE(box->checkState(), Qt::PartiallyChecked);
        QList<Qt::CheckState> states;
        QStringList stored;
        // Four clicks make two full rounds. A box cycling through three states would turn grey
        // again at the third click and fail the comparison.
        for (int click = 0; click < 4; ++click) {
            box->click();
            states << box->checkState();
            stored << QString::number(Ini::IniReadNumber({}, QStringLiteral("Settings"), key));
        }
        QCOMPARE(states, (QList<Qt::CheckState>{Qt::Checked, Qt::Unchecked, Qt::Checked, Qt::Unchecked}));
        QCOMPARE(stored, (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1"),
                                      QStringLiteral("0")}));
    }

    // Both drop-downs of seconds open as a list of ten rows that scrolls, wherever the chosen row is.
    void secondsListsOpenTenRowsHigh_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<int>("index");
        QTest::newRow("time-out, stored 10") << "Combo1" << 9;
        QTest::newRow("time-out, first") << "Combo1" << 0;
        QTest::newRow("exit delay, stored 30") << "Combo2" << 29;
        QTest::newRow("exit delay, last") << "Combo2" << 59;
    }

    // The form must be shown and the popup visible before heights are measured, so the test waits
    // for the view.
    void secondsListsOpenTenRowsHigh()
    {
        QFETCH(QString, combo);
        QFETCH(int, index);
        FormFixture fixture;
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.show();
        auto* box = form.findChild<QComboBox*>(combo);
        QVERIFY(box);
        box->setCurrentIndex(index);
        box->showPopup();
        QAbstractItemView* view = box->view();
        QTRY_VERIFY(view->isVisible());
        const int rowHeight = view->visualRect(view->model()->index(0, 0)).height();
        QVERIFY(rowHeight > 0);
        // Whole rows only: a viewport of 205 pixels with rows of 20 gives 10.
        const int rowsShown = view->viewport()->height() / rowHeight;
        // Closed before the comparison, because a failing QCOMPARE returns from the function at
        // once.
        box->hidePopup();
        QCOMPARE(rowsShown, 10);
    }

    // With a delay of 3 the label shows the delay less the ticks so far: 2, 1, 0. The program ends
    // on the tick that reaches 0, not on one after it.
    void countdownTicksDownAndEndsTheProgram()
    {
        FormFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("-c")));
        FormAccess& form = fixture.form();
        form.Combo2->setCurrentIndex(2);
        form.Combo2_Click();
        form.Check1->setCheckState(Qt::Checked);
        QVERIFY(form.EndWhenDone);
        form.PollRequestFile(); // idle: no request file, no scheduler timer
        QVERIFY(form.TimerEnd->isActive());
        form.TimerEnd_Timer();
        QCOMPARE(form.Label5->text(), QStringLiteral("2"));
        form.TimerEnd_Timer();
        QCOMPARE(form.Label5->text(), QStringLiteral("1"));
        QVERIFY(!fixture.quitCalled());
        form.TimerEnd_Timer();
        QCOMPARE(form.Label5->text(), QStringLiteral("0"));
        QVERIFY(fixture.quitCalled());
        QVERIFY(form.hasEnded());
        // The end entry stands on the first line of the log, above those of the start.
        const QString firstLine = form.logText().section(QStringLiteral("\r\n"), 0, 0);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d Programm ENDE$"))
                    .match(firstLine)
                    .hasMatch());
        QCOMPARE(QGuiApplication::clipboard()->text(), form.logText());
        // No timer may still fire into a form that has ended; the message names the one that does.
        for (QTimer* timer : form.findChildren<QTimer*>())
            QVERIFY2(!timer->isActive(), qPrintable(timer->objectName()));
    }

    void clearingTheBoxStopsTheCountdown()
    {
        FormFixture fixture;
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        // A tick counts EndCount up from 0. Clearing the box resets it, shows "AUS" in place of a
        // number, and makes a later TryStartExitCountdown do nothing.
        form.Check1->setCheckState(Qt::Checked);
        form.TryStartExitCountdown();
        form.TimerEnd_Timer();
        QCOMPARE(form.EndCount, qint16(1));
        form.Check1->setCheckState(Qt::Unchecked);
        QVERIFY(!form.TimerEnd->isActive());
        QVERIFY(!form.EndWhenDone);
        QCOMPARE(form.EndCount, qint16(0));
        QCOMPARE(form.Label5->text(), QStringLiteral("AUS"));
        QVERIFY(fixture.iniContent().contains("ProEnd=0"));
        form.TryStartExitCountdown();
        QVERIFY(!form.TimerEnd->isActive());
    }

    // Three ticks of ten leave 7. With the delay cut to 2, the fourth tick gives 2 - 4 = -2. The
    // end must therefore be tested as reached or passed; a test for exactly 0 would let the
    // program run on.
    void lowerDelayDuringCountdownEndsAtNextTick()
    {
        FormFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("-x10")));
        FormAccess& form = fixture.form();
        form.TryStartExitCountdown();
        for (int t = 0; t < 3; ++t)
            form.TimerEnd_Timer();
        QCOMPARE(form.Label5->text(), QStringLiteral("7"));
        form.Combo2->setCurrentIndex(1); // 2 seconds, fewer than counted
        form.Combo2_Click();
        form.TimerEnd_Timer();
        QCOMPARE(form.Label5->text(), QStringLiteral("-2"));
        QVERIFY(fixture.quitCalled());
    }

    void newListCancelsTheCountdown()
    {
        FormFixture fixture;
        fixture.writeIni("[SERVERLIST]\n0|0|http://127.0.0.1:9/|osm|\n");
        QVERIFY(fixture.load(QStringLiteral("-x")));
        FormAccess& form = fixture.form();
        form.RebuildSlotTable(); // not the first list after start
        form.TryStartExitCountdown();
        // One tick makes EndCount differ from 0, so the check for 0 below proves a reset.
        form.TimerEnd_Timer();
        QVERIFY(form.TimerEnd->isActive());
        fixture.writeRequest("osm 1 2 3\n");
        form.PollRequestFile();
        QVERIFY(!form.TimerEnd->isActive());
        QCOMPARE(form.EndCount, qint16(0));
        QVERIFY(form.logText().contains(QStringLiteral(" Neue Liste")));
    }
};

QTEST_MAIN(TestSettingsPanel)
#include "test_settings_panel.moc"
