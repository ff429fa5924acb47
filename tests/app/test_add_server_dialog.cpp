/*
 * Drives the add-server dialog through its real widgets and compares what it leaves in the two
 * server lists, the INI file, the log and the message boxes. Each test loads a form from a
 * fixture, stops the file-list timer so that polls come only from the test, and sets up a
 * DialogCloser before the click or poll that opens the dialog. The closer's action runs while the
 * dialog is open and copies what it sees into local variables; the comparisons follow once the
 * opening call has returned. The last tests open the dialog from a poll of the request file, or
 * poll while it is open.
 */
#include "app/Form2.h"
#include "core/servers/ServerUrl.h"
#include "support/AddServerCases.h"
#include "support/DialogCloser.h"
#include "support/FormFixture.h"
#include "support/ListTexts.h"
#include "tools/httpserver/HttpServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Compared as a whole with the text of the box, so the \r\n breaks count as well.
const QString noServers =
    QStringLiteral("Es sind keine Server aktiviert\r\nDu must zuerst Server definieren!\r\nProgramm Gestopt");
// The text of Label3 when the user opens the dialog with Command3. When a request opens it, the
// label names the map type without a server instead.
const QString templateHint = QStringLiteral(
    "Beispiel einer Vorlage: https://{s}.tiles.example/{z}/{x}/{y}.png ({s} wird reihum zu a, b und c).");

// Runs action on each add-server dialog that opens; one the action leaves open is cancelled.
DialogCloser::Action onForm2(std::function<void(Form2&)> action)
{
    // The closure outlives this call, so it owns the action; what the action itself captures by
    // reference must live as long as the closer.
    return [action = std::move(action)](QDialog* dialog) {
        if (auto* form2 = qobject_cast<Form2*>(dialog))
            action(*form2);
        // An action that returns early, for instance because the window never became active,
        // leaves the dialog open; rejecting it lets the code that opened it go on. A dialog closed
        // by its own buttons is hidden by now and keeps its result.
        if (dialog->isVisible())
            dialog->reject();
    };
}

// The focus may lie on the box itself or on a widget inside it, such as the line edit of an
// editable combo box. A null focus counts as not held.
bool holdsFocus(const QWidget* box, const QWidget* focus)
{
    return focus && (focus == box || box->isAncestorOf(focus));
}

// Each server line must end with its own newline, or the [OTHER] header would be joined to the
// last server. That section stands behind the list to show that saving the servers keeps what
// follows them.
QByteArray iniWithServers(const QByteArray& serverLines)
{
    return "[SETTINGS]\nSTime=4\n[SERVERLIST]\n" + serverLines + "[OTHER]\nkeep=1\n";
}

} // namespace

// The add-server dialog, driven through its widgets with scripted message boxes.
class TestAddServerDialog : public QObject {
    Q_OBJECT

private slots:
    void okTestsTheInputInOrder_data() { addServerCases(); }

    // One body serves accepted and refused input. An empty notice means that the server must be
    // stored and the dialog closed; otherwise the one expected box must appear, the dialog must
    // stay open and nothing may change. QFETCH finds the columns of addServerCases() by name and
    // type, so both sides have to be changed together.
    void okTestsTheInputInOrder()
    {
        QFETCH(QByteArray, servers);
        QFETCH(QString, mapType);
        QFETCH(QString, url);
        QFETCH(bool, preferred);
        QFETCH(QString, notice);
        QFETCH(QString, focus);
        QFETCH(QByteArray, section);

        FormFixture fixture;
        fixture.writeIni(iniWithServers(servers));
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        // The INI text and both lists are taken before the dialog opens, as the state a refused
        // input has to leave behind.
        const QByteArray before = fixture.iniContent();
        const QStringList list1 = listLines(form.List1);
        const QStringList list2 = listLines(form.List2);
        if (!notice.isEmpty())
            fixture.responder.answer(QMessageBox::Ok);

        bool stayedOpen = false;
        QString shownUrl;
        QString shownMapType;
        QString focusedBox;
        DialogCloser closer(onForm2([&](Form2& dialog) {
            dialog.Combo2->setEditText(mapType);
            dialog.Combo1->setEditText(url);
            dialog.Check1->setChecked(preferred);
            // Puts the focus on neither combo box, so that a box found focused after the click was
            // focused by the check of the input.
            dialog.Check1->setFocus();
            dialog.Command2->click();
            // Read inside the action, because onForm2() cancels a dialog that is still open as
            // soon as the action ends; afterwards a refused dialog would look closed too.
            stayedOpen = dialog.isVisible();
            shownUrl = dialog.Combo1->currentText();
            shownMapType = dialog.Combo2->currentText();
            // The dialog's own focusWidget() is asked, not the application's: it names the child
            // that has or would get the focus even while the window is not active. When neither
            // box holds it, focusedBox stays empty.
            if (holdsFocus(dialog.Combo2, dialog.focusWidget()))
                focusedBox = QStringLiteral("Combo2");
            else if (holdsFocus(dialog.Combo1, dialog.focusWidget()))
                focusedBox = QStringLiteral("Combo1");
        }));
        form.Command3->click();
        QCOMPARE(closer.count(), 1);
        QCOMPARE(shownUrl, normalisedServerUrl(url)); // the box shows the change, also when refused
        QCOMPARE(shownMapType, mapType);

        if (notice.isEmpty()) {
            QVERIFY(!stayedOpen);
            QVERIFY(fixture.responder.boxes().isEmpty());
            QCOMPARE(serverSection(fixture.iniContent()), section);
            QVERIFY(fixture.iniContent().contains("[OTHER]\nkeep=1\n"));
            // A new server is expected at the end of its list, hence constLast(). Its ListKind
            // matches the first field of its INI line, 1 for preferred and 0 for standard.
            QList<ServerEntry>& target = preferred ? form.PreferredServers : form.StandardServers;
            QCOMPARE(target.constLast().ListKind, qint16(preferred ? 1 : 0));
            QCOMPARE(target.constLast().Reserved, qint16(0));
            QCOMPARE(target.constLast().ServerCount, qint16(0));
            // Looks at the list the server did not go into, List1 for a preferred one and List2
            // for a standard one, which must show the same lines as before.
            QCOMPARE((preferred ? listLines(form.List1) : listLines(form.List2)),
                     (preferred ? list1 : list2));
        } else {
            QVERIFY(stayedOpen);
            QCOMPARE(fixture.responder.texts(), QStringList{notice});
            QCOMPARE(fixture.responder.boxes().first().icon, Desktop::Icon::Information);
            QCOMPARE(fixture.responder.boxes().first().buttons,
                     QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(fixture.responder.boxes().first().title, Desktop::applicationTitle());
            if (!focus.isEmpty())
                QCOMPARE(focusedBox, focus);
            QCOMPARE(fixture.iniContent(), before);
            QCOMPARE(listLines(form.List1), list1);
            QCOMPARE(listLines(form.List2), list2);
        }
        // The lists on the form and the server arrays behind them must agree entry for entry,
        // whether the input was taken or refused.
        QCOMPARE(displayTexts(form.StandardServers), listLines(form.List1));
        QCOMPARE(displayTexts(form.PreferredServers), listLines(form.List2));
        QVERIFY(fixture.responder.done());
    }

    void loadOffersStoredServers_data()
    {
        QTest::addColumn<QByteArray>("servers");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("mapTypes");

        // Without stored servers the drop-downs still offer fixed entries: three URL beginnings
        // and the map type tiles.
        QTest::newRow("no servers") << QByteArray()
                                    << QStringList{QStringLiteral("http://"), QStringLiteral("https://"),
                                                   QStringLiteral("ftp://")}
                                    << QStringList{QStringLiteral("tiles")};
        QTest::newRow("standard first, duplicates of URLs kept, map types once")
            << QByteArray("1|0|http://a/|osm|\n0|0|http://b/|topo|\n0|3|http://a/|osm|\n"
                          "1|0|http://c/|OSM|\n1|0|http://d/|tiles|\n0|0|http://e/|topo|\n")
            << QStringList{QStringLiteral("http://"),   QStringLiteral("https://"),
                           QStringLiteral("ftp://"),    QStringLiteral("http://b/"),
                           QStringLiteral("http://a/"), QStringLiteral("http://e/"),
                           QStringLiteral("http://a/"), QStringLiteral("http://c/"),
                           QStringLiteral("http://d/")}
            << QStringList{QStringLiteral("tiles"), QStringLiteral("topo"), QStringLiteral("osm"),
                           QStringLiteral("OSM")};
    }

    void loadOffersStoredServers()
    {
        QFETCH(QByteArray, servers);
        QFETCH(QStringList, urls);
        QFETCH(QStringList, mapTypes);

        FormFixture fixture;
        fixture.writeIni(iniWithServers(servers));
        QVERIFY(fixture.load());
        fixture.form().Timer_FileList->stop();
        QStringList offeredUrls;
        QStringList offeredMapTypes;
        QStringList texts;
        // Starts as the opposite of what is expected, so the test cannot pass on a value the
        // action never set.
        bool ticked = true;
        QString caption;
        Qt::WindowFlags flags;
        bool centred = false;
        DialogCloser closer(onForm2([&](Form2& dialog) {
            offeredUrls = comboItems(dialog.Combo1);
            offeredMapTypes = comboItems(dialog.Combo2);
            texts = {dialog.Combo2->currentText(), dialog.Combo1->currentText(), dialog.Label3->text()};
            ticked = dialog.Check1->isChecked();
            caption = dialog.windowTitle();
            flags = dialog.windowFlags();
            const QPoint offset = dialog.frameGeometry().center() - fixture.form().frameGeometry().center();
            // The horizontal and vertical distances are added up: an offset of 25 and 15 pixels
            // still counts as centred, one of 30 and 15 does not.
            centred = offset.manhattanLength() <= 40;
            dialog.Command1->click();
        }));
        fixture.form().Command3->click();
        QCOMPARE(closer.count(), 1);
        QCOMPARE(offeredUrls, urls);
        QCOMPARE(offeredMapTypes, mapTypes);
        QCOMPARE(texts, (QStringList{QString(), QString(), templateHint}));
        QVERIFY(!ticked);
        QCOMPARE(caption, QStringLiteral("Server hnzufügen..."));
        // The mask removes the hint bits, leaving the window type. It has to be compared as a
        // whole, since Qt::Tool shares bits with Qt::Dialog and Qt::Popup and a test of single
        // bits would not tell them apart.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(centred);
    }

    // A password in a server URL is shown as "***" in both lists and in the drop-down, also after a
    // move; the INI keeps it, and a server picked from the drop-down keeps its password.
    void passwordIsShownMaskedAndStoredAsTyped()
    {
        const QByteArray standard = "0|0|ftp://karl:GeHeim@h/osm/|osm|\n";
        const QByteArray preferred = "1|0|https://u:Pw@t/{z}/{x}/{y}.png?key=Ab|topo|\n";
        FormFixture fixture;
        fixture.writeIni(iniWithServers(standard + preferred));
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        // Only the part between the user name and the @ is replaced: u:Pw@t is shown as u:***@t,
        // while user, host, path and query stay readable.
        const QString maskedStandard = QStringLiteral("ftp://karl:***@h/osm/");
        const QString maskedPreferred = QStringLiteral("https://u:***@t/{z}/{x}/{y}.png?key=Ab");
        QCOMPARE(listLines(form.List1), QStringList{QStringLiteral("osm\t\t") + maskedStandard});
        QCOMPARE(listLines(form.List2), QStringList{QStringLiteral("topo\t\t") + maskedPreferred});

        QStringList offered;
        DialogCloser closer(onForm2([&](Form2& dialog) {
            offered = comboItems(dialog.Combo1);
            dialog.Combo2->setEditText(QStringLiteral("sat"));
            // The entry is found by its masked text, the only form the drop-down shows, and chosen
            // by index as a user would. The password expected in the INI below can therefore come
            // only from the stored server, not from the text in the box.
            dialog.Combo1->setCurrentIndex(dialog.Combo1->findText(maskedStandard));
            dialog.Command2->click();
        }));
        form.Command3->click();
        QCOMPARE(closer.count(), 1);
        QCOMPARE(offered, (QStringList{QStringLiteral("http://"), QStringLiteral("https://"),
                                       QStringLiteral("ftp://"), maskedStandard, maskedPreferred}));
        // The new standard server is written behind the other standard one and before the
        // preferred one, although it was added last: the section is grouped by kind.
        QCOMPARE(serverSection(fixture.iniContent()),
                 standard + "0|0|ftp://karl:GeHeim@h/osm/|sat|\n" + preferred);
        QCOMPARE(listLines(form.List1), (QStringList{QStringLiteral("osm\t\t") + maskedStandard,
                                                     QStringLiteral("sat\t\t") + maskedStandard}));

        // Row 1 is the sat server just added. Command5 moves the selected row from List1 to the
        // end of List2, so its INI line goes behind the other preferred one and its first field
        // changes from 0 to 1.
        form.List1->item(1)->setSelected(true);
        form.Command5->click();
        QCOMPARE(listLines(form.List2), (QStringList{QStringLiteral("topo\t\t") + maskedPreferred,
                                                     QStringLiteral("sat\t\t") + maskedStandard}));
        QCOMPARE(serverSection(fixture.iniContent()),
                 standard + preferred + "1|0|ftp://karl:GeHeim@h/osm/|sat|\n");
        QVERIFY(!form.logText().contains(QStringLiteral("GeHeim")));
        QVERIFY(fixture.responder.boxes().isEmpty());
    }

    void tabOrderFollowsTheFields()
    {
        FormFixture fixture;
        QVERIFY(fixture.load());
        fixture.form().Timer_FileList->stop();
        QStringList order;
        DialogCloser closer(onForm2([&](Form2& dialog) {
            // Keys are sent to the application's focus widget, which is null while no window is
            // active. If the wait fails, order stays empty and the comparison after the click
            // reports it.
            if (!QTest::qWaitForWindowActive(&dialog))
                return;
            const QList<QPair<QWidget*, QString>> names{{dialog.Combo2, QStringLiteral("Combo2")},
                                                        {dialog.Combo1, QStringLiteral("Combo1")},
                                                        {dialog.Check1, QStringLiteral("Check1")},
                                                        {dialog.Command2, QStringLiteral("Command2")},
                                                        {dialog.Command1, QStringLiteral("Command1")}};
            // The name is noted before Tab is pressed, so the first entry is the field focused on
            // opening. Six steps for five fields also show that Tab on Command1 leads back to
            // Combo2.
            for (int step = 0; step < 6; ++step) {
                QWidget* focus = QApplication::focusWidget();
                QString name = QStringLiteral("?");
                for (const auto& [widget, label] : names) {
                    if (holdsFocus(widget, focus))
                        name = label;
                }
                order << name;
                // Without a focus widget there is nothing to send the key to; the "?" already
                // noted makes the comparison fail.
                if (!focus)
                    break;
                QTest::keyClick(focus, Qt::Key_Tab);
            }
        }));
        fixture.form().Command3->click();
        QCOMPARE(closer.count(), 1);
        QCOMPARE(order, (QStringList{QStringLiteral("Combo2"), QStringLiteral("Combo1"),
                                     QStringLiteral("Check1"), QStringLiteral("Command2"),
                                     QStringLiteral("Command1"), QStringLiteral("Combo2")}));
    }

    // Typed by keys: the boxes keep the text as typed (no completion from the lists), Enter is OK.
    void typedServerIsStoredAsTyped_data()
    {
        QTest::addColumn<QByteArray>("servers");
        QTest::addColumn<QString>("mapType");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("added");

        // Stored as typed, apart from the host, which is put in lower case: Tiles.Example becomes
        // tiles.example.
        QTest::newRow("no servers yet")
            << QByteArray() << "osm"
            << "http://Tiles.Example/" << QByteArray("0|0|http://tiles.example/|osm|\n");
        // Completion would extend the typed topo to the stored topo2; the new line must say topo.
        QTest::newRow("prefix of a stored map type") << QByteArray("0|0|http://a/|topo2|\n") << "topo"
                                                     << "http://b/" << QByteArray("0|0|http://b/|topo|\n");
        // An editable combo box completes without regard to case by default, which could turn OSM
        // into the stored osm. Both spellings must remain as map types of their own.
        QTest::newRow("capitals of a stored map type") << QByteArray("0|0|http://a/|osm|\n") << "OSM"
                                                       << "http://b/" << QByteArray("0|0|http://b/|OSM|\n");
        QTest::newRow("prefix of a stored URL")
            << QByteArray("0|0|http://a.example/osm/|osm|\n") << "topo"
            << "http://a.example/" << QByteArray("0|0|http://a.example/|topo|\n");
    }

    void typedServerIsStoredAsTyped()
    {
        QFETCH(QByteArray, servers);
        QFETCH(QString, mapType);
        QFETCH(QString, url);
        QFETCH(QByteArray, added);
        FormFixture fixture;
        fixture.writeIni(iniWithServers(servers));
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        DialogCloser closer(onForm2([&](Form2& dialog) {
            if (!QTest::qWaitForWindowActive(&dialog))
                return;
            // No box is addressed directly: the text goes to whatever has the focus. This relies
            // on Combo2 being focused on opening and on Tab leading to Combo1, the order checked
            // by tabOrderFollowsTheFields().
            QTest::keyClicks(QApplication::focusWidget(), mapType);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(QApplication::focusWidget(), url);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }));
        form.Command3->click();
        QCOMPARE(closer.count(), 1);
        // All rows store standard servers only, so the new line simply follows the old ones.
        QCOMPARE(serverSection(fixture.iniContent()), servers + added);
        QCOMPARE(displayTexts(form.StandardServers), listLines(form.List1));
        QVERIFY(fixture.responder.boxes().isEmpty());
    }

    // Every way out but OK changes nothing; the click of Command3 still rebuilds the slot table once.
    void closingWithoutOkChangesNothing_data()
    {
        // The value repeats the row's name because the test body picks its way of closing by this
        // text.
        QTest::addColumn<QString>("way");
        QTest::newRow("Abbrechen") << "Abbrechen";
        QTest::newRow("close box") << "close box";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("Enter on Abbrechen") << "Enter on Abbrechen";
    }

    void closingWithoutOkChangesNothing()
    {
        QFETCH(QString, way);
        FormFixture fixture;
        // Only a standard server while only preferred ones are used: each rebuild reports that no
        // server is in use, so the boxes count the rebuilds.
        fixture.writeIni("[SETTINGS]\nTopServer=1\n[SERVERLIST]\n0|2|http://a/|osm|\n");
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        // Runs before the only answer is scripted. The single box expected at the end is the one
        // that comes with the click of Command3.
        form.RebuildSlotTable();
        const QByteArray before = fixture.iniContent();
        fixture.responder.answer(QMessageBox::Ok);
        bool closed = false;
        DialogCloser closer(onForm2([&](Form2& dialog) {
            // The fields are filled with a complete, valid server, so that a way out that wrongly
            // counted as OK would show up as a second entry in the lists or the INI.
            dialog.Combo2->setEditText(QStringLiteral("topo"));
            dialog.Combo1->setEditText(QStringLiteral("http://t/"));
            dialog.Check1->setChecked(true);
            if (way == QLatin1String("Abbrechen")) {
                dialog.Command1->click();
            } else if (way == QLatin1String("close box")) {
                dialog.close();
            } else {
                // Only the two ways that use keys need an active window. When it does not become
                // active, closed stays false and the test fails.
                if (!QTest::qWaitForWindowActive(&dialog))
                    return;
                if (way == QLatin1String("Escape")) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                } else {
                    // Elsewhere in the dialog Enter means OK, but with the focus on Command1 it
                    // must press that button and so cancel.
                    dialog.Command1->setFocus();
                    QTest::keyClick(dialog.Command1, Qt::Key_Return);
                }
            }
            // Hidden alone would not do, as an accepted dialog is hidden too; the result has to be
            // Rejected for all four ways.
            closed = !dialog.isVisible() && dialog.result() == QDialog::Rejected;
        }));
        form.Command3->click();
        QCOMPARE(closer.count(), 1);
        QVERIFY(closed);
        QCOMPARE(fixture.responder.texts(), QStringList{noServers});
        QVERIFY(fixture.responder.done());
        QCOMPARE(listLines(form.List1), QStringList{QStringLiteral("osm\t\thttp://a/")});
        QCOMPARE(form.List2->count(), 0);
        QCOMPARE(form.StandardServers.size(), 1);
        QVERIFY(form.PreferredServers.isEmpty());
        QCOMPARE(fixture.iniContent(), before);
    }

    void nextOpeningStartsAfreshWithTheNewServer()
    {
        FormFixture fixture;
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        int opening = 0;
        QStringList secondTexts;
        QStringList secondUrls;
        bool secondTicked = true;
        // One action serves both openings and tells them apart by the counter. The first adds a
        // preferred server; the second only reads the fields and is then cancelled by onForm2().
        DialogCloser closer(onForm2([&](Form2& dialog) {
            if (++opening == 1) {
                dialog.Combo2->setEditText(QStringLiteral("topo"));
                dialog.Combo1->setEditText(QStringLiteral("http://t/"));
                dialog.Check1->setChecked(true);
                dialog.Command2->click();
                return;
            }
            secondTexts = QStringList{dialog.Combo2->currentText(), dialog.Combo1->currentText()};
            secondUrls = comboItems(dialog.Combo1);
            secondTicked = dialog.Check1->isChecked();
        }));
        form.Command3->click();
        QCOMPARE(listLines(form.List2), QStringList{QStringLiteral("topo\t\thttp://t/")});
        // With one server the table has two entries and the server is at index 1, so index 0 does
        // not stand for it.
        QCOMPARE(form.run().slotTable.size(), 2); // the rebuild after the dialog sees the new server
        QCOMPARE(form.run().slotTable.at(1).Url, QStringLiteral("http://t/"));
        form.Command3->click();
        QCOMPARE(closer.count(), 2);
        QCOMPARE(secondTexts, (QStringList{QString(), QString()}));
        QCOMPARE(secondUrls, (QStringList{QStringLiteral("http://"), QStringLiteral("https://"),
                                          QStringLiteral("ftp://"), QStringLiteral("http://t/")}));
        QVERIFY(!secondTicked);
        // Cancelling the second dialog added nothing, so the server from the first is still the
        // only one.
        QCOMPARE(form.PreferredServers.size(), 1);
    }

    // A request line whose map type has no server opens the dialog filled in for it.
    void requestForUnservedMapTypeAsksForAServer_data()
    {
        QTest::addColumn<bool>("addAtFirstOpening");
        QTest::addColumn<int>("openings");
        QTest::newRow("cancelled each time") << false << 3;
        QTest::newRow("server added at the first opening") << true << 1;
    }

    // Three of the four request lines ask for topo, which has no server. Cancelled each time, the
    // dialog opens once for each of them; with a server added at the first opening, the other two
    // lines find it and no further dialog comes.
    void requestForUnservedMapTypeAsksForAServer()
    {
        QFETCH(bool, addAtFirstOpening);
        QFETCH(int, openings);
        HttpServer http;
        QVERIFY(http.listen());
        http.setBehaviour(QStringLiteral("/"), HttpServer::Behaviour::Hang);
        FormFixture fixture;
        fixture.writeIni(iniWithServers("0|0|" + http.url(QStringLiteral("/osm/")).toLatin1() + "|osm|\n"));
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        form.RebuildSlotTable(); // not the first list after start
        const QString topoUrl = http.url(QStringLiteral("/topo/"));

        QStringList seen;
        DialogCloser closer(onForm2([&](Form2& dialog) {
            // Map type, tick and label are joined into one text, so a single list comparison
            // covers the whole state of each opening: "topo|ticked|" and the message.
            seen << dialog.Combo2->currentText() + u'|' +
                        (dialog.Check1->isChecked() ? QStringLiteral("ticked") : QStringLiteral("unticked")) +
                        u'|' + dialog.Label3->text();
            // The text was appended just before, so a size of 1 means the first opening. Combo2
            // and Check1 are left as the dialog filled them, which is why the new server is
            // expected among the preferred ones.
            if (addAtFirstOpening && seen.size() == 1) {
                dialog.Combo1->setEditText(topoUrl);
                dialog.Command2->click();
            }
        }));
        fixture.writeRequest("topo 1 2 3\ntopo 1 2 4\ntopo 1 2 5\nosm 1 2 3\n");
        form.PollRequestFile();

        const QString expected =
            QStringLiteral("topo|ticked|Für den Kartentyp 'topo' wurde noch kein Server definiert.");
        QCOMPARE(closer.count(), openings);
        // Builds a list with the expected text repeated openings times, three or one: the dialog
        // must look the same at each opening.
        QCOMPARE(seen, QStringList(openings, expected));
        // Each request line becomes a job, also the topo lines for which no server was given.
        QCOMPARE(form.run().ledger.jobs().size(), 4);
        if (addAtFirstOpening) {
            QCOMPARE(listLines(form.List2), QStringList{QStringLiteral("topo\t\t") + topoUrl});
            QCOMPARE(serverSection(fixture.iniContent()),
                     "0|0|" + http.url(QStringLiteral("/osm/")).toLatin1() + "|osm|\n1|0|" +
                         topoUrl.toLatin1() + "|topo|\n");
            QVERIFY(!form.logText().contains(QStringLiteral("kein Server definiert")));
        } else {
            QVERIFY(form.PreferredServers.isEmpty());
            QCOMPARE(form.logText().count(QStringLiteral("topo - kein Server definiert!")), 3);
        }
    }

    // The user has the dialog open when the timer's poll reads a list: the poll does not touch the
    // open dialog, and a line without a server is left to the scheduling pass.
    void pollWhileTheUserHasTheDialogOpen()
    {
        FormFixture fixture;
        fixture.writeIni(iniWithServers("0|0|http://127.0.0.1:9/|osm|\n"));
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        form.RebuildSlotTable();

        int openDialogs = 0;
        QStringList dialogTexts;
        // Neither start value is an expected one. An empty text would not do for queuedMapType,
        // because empty is just what the test expects after the pass.
        qsizetype queued = -1;
        QString queuedMapType = QStringLiteral("unchanged");
        DialogCloser closer(onForm2([&](Form2& dialog) {
            ++openDialogs;
            fixture.writeRequest("topo 1 2 3\n");
            // Called from inside the action, so the whole poll runs while the dialog is still
            // open, as a timer tick would.
            form.PollRequestFile(); // a tick of the request poll
            dialogTexts = {dialog.Combo2->currentText(), dialog.Label3->text(),
                           dialog.Check1->isChecked() ? QStringLiteral("ticked")
                                                      : QStringLiteral("unticked")};
            // The job is looked at before the dialog closes, because the click of Command3 goes on
            // with a rebuild afterwards. The size is tested since first() must not be called on an
            // empty list.
            queued = form.run().ledger.jobs().size();
            if (queued > 0)
                queuedMapType = form.run().ledger.jobs().first().MapType;
        }));
        form.Command3->click();
        QCOMPARE(closer.count(), 1);
        // With no dialog open, an unserved topo line would bring one up itself. Here the count
        // stays at 1 and the fields keep the state of a dialog opened by the user: no map type,
        // the template hint and no tick.
        QCOMPARE(openDialogs, 1);
        QCOMPARE(dialogTexts, (QStringList{QString(), templateHint, QStringLiteral("unticked")}));
        QCOMPARE(queued, 1);
        QCOMPARE(queuedMapType, QString()); // reported and dropped by the pass
        QCOMPARE(form.logText().count(QStringLiteral("topo - kein Server definiert!")), 1);
        QCOMPARE(form.logText().count(QStringLiteral(" Neue Liste")), 1);
    }

    // The poll that opened the dialog owns its list: a tick of the poll while the dialog is open does
    // nothing, not even with a newer request file; the next poll afterwards reads that file.
    void pollWhileItsOwnDialogIsOpenWaits()
    {
        FormFixture fixture;
        fixture.writeIni(iniWithServers("0|0|http://127.0.0.1:9/|osm|\n"));
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        form.Timer_FileList->stop();
        form.RebuildSlotTable();

        QStringList queueSeen;
        bool fileKept = false;
        DialogCloser closer(onForm2([&](Form2& dialog) {
            // queueSeen gets its entry at the end of the action, so it is empty only during the
            // first opening; the newer file is written just once.
            if (queueSeen.isEmpty()) {
                fixture.writeRequest("sea 9 9 9\n");
                QFile file(fixture.requestPath());
                // Dates the file five seconds after the last list, so that it counts as newer
                // however fast the test runs. If the tick does nothing, it is not because the file
                // looks old. Qt can set a file time only on an open file.
                if (file.open(QIODevice::ReadWrite))
                    file.setFileTime(form.run().lastListTime.addSecs(5), QFileDevice::FileModificationTime);
                file.close();
                form.PollRequestFile();
                fileKept = QFileInfo::exists(fixture.requestPath());
            }
            QString queue;
            // Strings the TileY values together: jobs for 3 and 4 give "34". A job from the sea
            // list would show as a 9.
            for (const TileJob& job : form.run().ledger.jobs())
                queue += job.TileY;
            queueSeen << dialog.Combo2->currentText() + u' ' + queue;
        }));
        fixture.writeRequest("topo 1 2 3\ntopo 1 2 4\n");
        form.PollRequestFile();
        // At the first opening only the first topo line is queued, at the second both are. The
        // tick in between added nothing and replaced nothing.
        QCOMPARE(queueSeen, (QStringList{QStringLiteral("topo 3"), QStringLiteral("topo 34")}));
        QVERIFY(fileKept);
        QCOMPARE(form.logText().count(QStringLiteral(" Neue Liste")), 1);

        // The list that owned the dialogs is finished, so this poll takes the waiting file. The
        // new list replaces the old queue: the third opening sees only 9, not 349.
        form.PollRequestFile();
        QCOMPARE(queueSeen,
                 (QStringList{QStringLiteral("topo 3"), QStringLiteral("topo 34"), QStringLiteral("sea 9")}));
        QCOMPARE(form.logText().count(QStringLiteral(" Neue Liste")), 2);
        QCOMPARE(closer.count(), 3);
    }
};

// QTEST_MAIN sets up the application and runs the private slots, with a slot named like a test
// plus _data supplying its rows. The class is declared in this source file, so its moc output has
// to be included after it.
QTEST_MAIN(TestAddServerDialog)
#include "test_add_server_dialog.moc"
