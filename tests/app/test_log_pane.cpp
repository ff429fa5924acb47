/*
 * Checks the log from its text rules up to the pane that shows it. The first tests call the
 * prepend functions directly and pin newest-first order, the \r\n after an entry and the cut at
 * maxLogLength. The window tests then feed AddLogLine and compare two views of one log: logText()
 * is read straight away with \r\n, while the pane's text has plain \n and is waited for. Typing in
 * the pane changes the same log, so edits and entries must keep to the same order and limit. The
 * last test covers the retry box around failing work and needs no window.
 */
#include "app/ErrorReports.h"
#include "core/text/LogText.h"
#include "support/FormFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

class TestLogPane : public QObject {
    Q_OBJECT

private slots:
    void newestEntryStandsOnTop()
    {
        QString log;
        for (const char* entry : {"A", "B", "C"})
            log = prependLogEntry(log, QString::fromLatin1(entry));
        QCOMPARE(log, QStringLiteral("C\r\nB\r\nA\r\n"));
    }

    void fullLogDropsOldestText_data()
    {
        QTest::addColumn<int>("logLength");
        QTest::addColumn<int>("entryLength");
        QTest::addColumn<int>("lost");
        // The entry takes 20 + 2 characters for its line break and only 10 are free, so 12 old
        // ones go.
        QTest::newRow("ten short of the limit, entry of 20") << maxLogLength - 10 << 20 << 12;
        QTest::newRow("exactly at the limit") << maxLogLength - 2 << 0 << 0;
        QTest::newRow("full log") << maxLogLength << 5 << 7;
        // The new entry alone fills the log: its own end and line break are cut, and all 100 old
        // characters go.
        QTest::newRow("entry longer than the limit") << 100 << maxLogLength + 50 << 100;
    }

    void fullLogDropsOldestText()
    {
        QFETCH(int, logLength);
        QFETCH(int, entryLength);
        QFETCH(int, lost);
        // The running alphabet makes a cut at the wrong end or a shifted text show up in the
        // comparison, which equal letters would hide.
        QString old;
        for (int i = 0; i < logLength; ++i)
            old += QChar(u'a' + i % 26);
        const QString entry(entryLength, u'E');
        const QString log = prependLogEntry(old, entry);
        const QString expected = (entry + QStringLiteral("\r\n") + old).left(maxLogLength);
        QCOMPARE(log, expected);
        QCOMPARE(log.size(), std::min(maxLogLength, entryLength + 2 + logLength));
        // What is left after the entry and its two-character break is old text; the lower bound of
        // 0 covers an entry that is itself cut.
        const qsizetype keptOld = std::max<qsizetype>(0, log.size() - entryLength - 2);
        QCOMPARE(old.size() - keptOld, qsizetype(lost));
        QVERIFY(log.startsWith(entry.left(maxLogLength)));
    }

    void exitDelayEntryAddsBreakAtTheBottom()
    {
        QCOMPARE(prependLogEntryWithFinalBreak(QStringLiteral("X\r\n"), QStringLiteral("L")),
                 QStringLiteral("L\r\nX\r\n\r\n"));
    }

    void paneShowsTheLogAndUserEditsBecomePartOfIt()
    {
        FormFixture fixture;
        FormAccess& form = fixture.create();
        form.AddLogLine(QStringLiteral("erste"));
        form.AddLogLine(QStringLiteral("zweite"));
        QVERIFY(FormFixture::waitFor(
            [&] { return form.Text2->toPlainText() == QStringLiteral("zweite\nerste\n"); }));
        // The note goes below the last break and gets none of its own, so the next entry must be
        // put on top without touching it.
        form.Text2->moveCursor(QTextCursor::End);
        form.Text2->insertPlainText(QStringLiteral("Notiz"));
        QCOMPARE(form.logText(), QStringLiteral("zweite\r\nerste\r\nNotiz"));
        form.AddLogLine(QStringLiteral("dritte"));
        QCOMPARE(form.logText(), QStringLiteral("dritte\r\nzweite\r\nerste\r\nNotiz"));
    }

    // Typing into a full log cuts it as an entry does: the oldest text at the bottom goes.
    void typingIntoAFullLogCutsItsOldestText()
    {
        FormFixture fixture;
        FormAccess& form = fixture.create();
        // With its \r\n this entry fills the log to exactly maxLogLength, so the first typed
        // character already overflows it.
        const QString old(maxLogLength - 2, u'a');
        form.AddLogLine(old);
        QVERIFY(FormFixture::waitFor([&] { return form.Text2->toPlainText() == old + u'\n'; }));
        form.Text2->moveCursor(QTextCursor::Start);
        form.Text2->insertPlainText(QStringLiteral("Notiz "));
        // Six typed characters push out six at the bottom: the \r\n and the last four letters. No
        // break remains, so the pane's text can be compared with the log directly.
        const QString cut = (QStringLiteral("Notiz ") + old + QStringLiteral("\r\n")).left(maxLogLength);
        QCOMPARE(form.logText(), cut);
        QVERIFY(FormFixture::waitFor([&] { return form.Text2->toPlainText() == cut; }));
        // Putting the cut text into the pane must not count as another edit that changes the log
        // again.
        QCOMPARE(form.logText(), cut);
    }

    // A line longer than the pane is wide wraps: the pane has no horizontal scrolling.
    void longLinesWrap()
    {
        FormFixture fixture;
        FormAccess& form = fixture.create();
        form.show();
        // The line layout depends on the pane's real width, so the window has to be on screen
        // before lines are counted.
        QVERIFY(QTest::qWaitForWindowExposed(&form.window()));
        form.AddLogLine(QStringLiteral("lang ").repeated(200));
        QVERIFY(FormFixture::waitFor([&] { return !form.Text2->toPlainText().isEmpty(); }));
        QCOMPARE(form.Text2->horizontalScrollBar()->maximum(), 0);
        QVERIFY(form.Text2->document()->firstBlock().layout()->lineCount() > 1);
    }

    // Tab leaves the log pane as it leaves every other control; it never types into the log.
    void tabMovesOnFromTheLogPane()
    {
        FormFixture fixture;
        FormAccess& form = fixture.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form.window()));
        form.AddLogLine(QStringLiteral("erste"));
        form.Text2->setFocus();
        QVERIFY(FormFixture::waitFor([&] { return form.Text2->hasFocus(); }));
        QTest::keyClick(form.Text2, Qt::Key_Tab);
        QVERIFY(!form.Text2->hasFocus());
        // A typed tab would appear in the log text, so this also shows that the key only moved the
        // focus.
        QCOMPARE(form.logText(), QStringLiteral("erste\r\n"));
    }

    // Tab walks the window top to bottom, left to right, and comes round to the first list again.
    void tabVisitsEveryControlInWindowOrder()
    {
        FormFixture fixture;
        FormAccess& form = fixture.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form.window()));
        form.activateWindow();
        form.List1->setFocus();
        QVERIFY(FormFixture::waitFor([&] { return form.List1->hasFocus(); }));
        QStringList visited{form.focusWidget()->objectName()};
        // The fifteenth Tab should return to List1. The limit of 20 ends the walk if it never
        // does, and the surplus names then fail the comparison.
        for (int k = 0; k < 20; ++k) {
            QTest::keyClick(form.focusWidget(), Qt::Key_Tab);
            QWidget* focus = form.focusWidget();
            // The expected order holds named controls only, so an unnamed focus widget is traced
            // up to its nearest named parent.
            while (focus && focus->objectName().isEmpty()) // a drop-down's inner line edit
                focus = focus->parentWidget();
            if (!focus || focus == form.List1)
                break;
            visited << focus->objectName();
        }
        QCOMPARE(visited,
                 (QStringList{QStringLiteral("List1"), QStringLiteral("Command3"), QStringLiteral("Command4"),
                              QStringLiteral("Command5"), QStringLiteral("Command6"), QStringLiteral("List2"),
                              QStringLiteral("Command7"), QStringLiteral("Check1_BServer"),
                              QStringLiteral("Command9"), QStringLiteral("Combo1"), QStringLiteral("Combo2"),
                              QStringLiteral("Check1"), QStringLiteral("Command2"), QStringLiteral("Text1"),
                              QStringLiteral("Text2")}));
    }

    void copyPutsWholeLogOnClipboard()
    {
        FormFixture fixture;
        FormAccess& form = fixture.create();
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Old clipboard text is needed here: without it, a copy that did nothing for an empty log
        // would go unnoticed.
        clipboard->setText(QStringLiteral("alt"));
        form.Command2_Click();
        QVERIFY(clipboard->text().isEmpty()); // an empty log leaves no text
        form.AddLogLine(QStringLiteral("A"));
        form.AddLogLine(QStringLiteral("B"));
        form.Command2_Click();
        QCOMPARE(clipboard->text(), QStringLiteral("B\r\nA\r\n"));
        QCOMPARE(form.logText(), QStringLiteral("B\r\nA\r\n"));
    }

    void errorBoxRetriesUntilCancel()
    {
        MsgBoxResponder responder;
        responder.answer(QMessageBox::Retry);
        responder.answer(QMessageBox::Retry);
        int runs = 0;
        // Runs 1 and 2 throw and each brings up a box answered with Retry; run 3 returns normally,
        // which makes the result true after two boxes.
        const bool ok = runWithRetry([&] {
            if (++runs < 3)
                throw RuntimeError(RuntimeError::DiskFull);
        });
        QVERIFY(ok);
        QCOMPARE(runs, 3);
        QCOMPARE(responder.boxes().size(), 2);
        const Desktop::MsgBoxRequest& box = responder.boxes().first();
        QCOMPARE(box.text, QStringLiteral("FEHLER\r\n\r\n\tDatenträger voll"));
        QCOMPARE(box.icon, Desktop::Icon::Critical);
        QCOMPARE(box.buttons, QMessageBox::Retry | QMessageBox::Cancel);
        QCOMPARE(box.title, QStringLiteral("Orvanto"));

        responder.clear();
        responder.answer(QMessageBox::Cancel);
        runs = 0;
        // Cancel ends it after one run: the result is false and the exception does not reach the
        // caller.
        QVERIFY(!runWithRetry([&] {
            ++runs;
            throw RuntimeError(RuntimeError::TypeMismatch);
        }));
        QCOMPARE(runs, 1);
        QVERIFY(responder.done());
    }
};

QTEST_MAIN(TestLogPane)
#include "test_log_pane.moc"
