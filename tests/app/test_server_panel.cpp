/*
 * Checks that deleting servers, or moving them between the standard and the preferred list,
 * changes the form's arrays, its list boxes, the INI file and the slot table alike. A data row
 * names the servers of both lists, the selected rows, the button and the answer, then the state
 * expected afterwards. The test writes those servers to an INI file, loads the form, clicks the
 * button and compares. Helpers above the class turn servers into comparable text, so expected and
 * actual state take the same path. A click that changes nothing must leave file, slots and rebuild
 * timer alone; a real change must lead to a single delayed rebuild.
 */
#include "support/FormFixture.h"
#include "support/ListTexts.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// The servers of the tests by name: reserved value and map type differ from server to server.
ServerEntry named(const QString& name, qint16 kind)
{
    static const QHash<QString, QPair<qint16, QString>> servers{
        {QStringLiteral("s0"), {4, QStringLiteral("osm")}},
        {QStringLiteral("s1"), {0, QStringLiteral("topo")}},
        {QStringLiteral("s2"), {-7, QStringLiteral("osm")}},
        {QStringLiteral("p0"), {2, QStringLiteral("osm")}},
        {QStringLiteral("p1"), {0, QStringLiteral("sea")}}};
    // QHash::value gives a default pair, 0 and an empty map type, for a name that is not in the
    // table, so a misspelt name in a data row is not reported here.
    const auto [reserved, mapType] = servers.value(name);
    return ServerEntry{QStringLiteral("http://%1.example/").arg(name), kind, reserved, mapType, 0};
}

// Server lines in the order of the names, each closed by a newline. No names give an empty text,
// which lets the result be joined to other parts of an INI file as it is.
QByteArray storedLines(const QStringList& names, qint16 kind)
{
    QByteArray text;
    for (const QString& name : names)
        text += storedServerLine(named(name, kind)).toLatin1() + '\n';
    return text;
}

// The entry count is appended after a '#', so that comparing two results covers ServerCount too.
// Server s0 of kind 0 ends in "#0".
QStringList storedForms(const QList<ServerEntry>& servers)
{
    QStringList forms;
    for (const ServerEntry& entry : servers)
        forms << storedServerLine(entry) + u'#' + QString::number(entry.ServerCount);
    return forms;
}

// The expected side of a comparison: entries are built afresh with the wanted kind and a
// ServerCount of 0. A server moved to the other list must therefore have taken on the kind of that
// list.
QStringList storedForms(const QStringList& names, qint16 kind)
{
    QList<ServerEntry> servers;
    for (const QString& name : names)
        servers << named(name, kind);
    return storedForms(servers);
}

// Rows come in ascending order, however they were selected, so expected values must be written
// ascending as well.
QList<int> selectedRows(const QListWidget* list)
{
    QList<int> rows;
    for (int k = 0; k < list->count(); ++k) {
        if (list->item(k)->isSelected())
            rows << k;
    }
    return rows;
}

// Adds to the selection without clearing it. Each row must exist, because item() returns null for
// a row out of range and the result is used directly.
void select(QListWidget* list, const QList<int>& rows)
{
    for (int row : rows)
        list->item(row)->setSelected(true);
}

// Starts at index 1: entry 0 of the slot table is left out of the comparison.
QStringList slotUrls(const FormAccess& form)
{
    QStringList urls;
    for (qsizetype i = 1; i < form.run().slotTable.size(); ++i)
        urls << form.run().slotTable.at(i).Url;
    return urls;
}

} // namespace

// Deleting and moving servers in the main window.
class TestServerPanel : public QObject {
    Q_OBJECT

private slots:
    // The selections before the click are rows of the old lists, those after it are rows of the
    // changed lists.
    void changeOfTheLists_data()
    {
        QTest::addColumn<QStringList>("standard");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<int>("button"); // 4 and 7 delete, 5 and 6 move
        QTest::addColumn<QList<int>>("selected1");
        QTest::addColumn<QList<int>>("selected2");
        QTest::addColumn<int>("answer"); // to the question of a delete; 0: no question
        QTest::addColumn<QStringList>("standardAfter");
        QTest::addColumn<QStringList>("preferredAfter");
        QTest::addColumn<QList<int>>("selected1After");
        QTest::addColumn<QList<int>>("selected2After");

        const QStringList s{QStringLiteral("s0"), QStringLiteral("s1"), QStringLiteral("s2")};
        const QStringList p{QStringLiteral("p0"), QStringLiteral("p1")};
        const QList<int> none;
        const int yes = QMessageBox::Yes;
        const int no = QMessageBox::No;

        QTest::newRow("delete with nothing selected")
            << s << p << 4 << none << QList<int>{1} << 0 << s << p << none << QList<int>{1};
        QTest::newRow("delete answered No")
            << s << p << 4 << QList<int>{1} << none << no << s << p << QList<int>{1} << none;
        // Lines apart from each other catch a removal that works with stale rows: once row 0 is
        // gone, s2 stands at row 1 and no longer at row 2.
        QTest::newRow("delete lines 0 and 2 of three")
            << s << p << 4 << QList<int>{0, 2} << none << yes << QStringList{QStringLiteral("s1")} << p
            << none << none;
        QTest::newRow("delete every standard line")
            << s << p << 4 << QList<int>{0, 1, 2} << none << yes << QStringList{} << p << none << none;
        // Row 0 of the standard list is selected as well, but button 7 acts on the preferred list
        // alone: p1 goes, s0 stays and keeps its selection.
        QTest::newRow("delete a preferred line, the other list's selection aside")
            << s << p << 7 << QList<int>{0} << QList<int>{1} << yes << s << QStringList{QStringLiteral("p0")}
            << QList<int>{0} << none;
        QTest::newRow("delete every line of both lists")
            << QStringList{} << p << 7 << none << QList<int>{0, 1} << yes << QStringList{} << QStringList{}
            << none << none;
        QTest::newRow("move with nothing selected")
            << s << p << 5 << none << QList<int>{0} << 0 << s << p << none << QList<int>{0};
        QTest::newRow("move the only standard server")
            << QStringList{QStringLiteral("s0")} << p << 5 << QList<int>{0} << none << 0 << QStringList{}
            << QStringList{QStringLiteral("p0"), QStringLiteral("p1"), QStringLiteral("s0")} << none << none;
        // Rows are selected as 2, then 0, yet s0 arrives before s2: the order of the list counts,
        // not that of the selection. The moved lines arrive unselected behind p0 and p1, while p1
        // keeps its selection at row 1.
        QTest::newRow("move two non-adjacent lines, target selection kept")
            << s << p << 5 << QList<int>{2, 0} << QList<int>{1} << 0 << QStringList{QStringLiteral("s1")}
            << QStringList{QStringLiteral("p0"), QStringLiteral("p1"), QStringLiteral("s0"),
                           QStringLiteral("s2")}
            << none << QList<int>{1};
        QTest::newRow("move back to the standard list")
            << s << p << 6 << none << QList<int>{0} << 0
            << QStringList{QStringLiteral("s0"), QStringLiteral("s1"), QStringLiteral("s2"),
                           QStringLiteral("p0")}
            << QStringList{QStringLiteral("p1")} << none << none;
        QTest::newRow("move every preferred line into an empty list")
            << QStringList{} << p << 6 << none << QList<int>{0, 1} << 0 << p << QStringList{} << none << none;
    }

    void changeOfTheLists()
    {
        QFETCH(QStringList, standard);
        QFETCH(QStringList, preferred);
        QFETCH(int, button);
        QFETCH(QList<int>, selected1);
        QFETCH(QList<int>, selected2);
        QFETCH(int, answer);
        QFETCH(QStringList, standardAfter);
        QFETCH(QStringList, preferredAfter);
        QFETCH(QList<int>, selected1After);
        QFETCH(QList<int>, selected2After);

        FormFixture fixture;
        // Preferred servers are written first here, the reverse of the order expected after
        // saving, so the later check of the section can tell a rewritten file from an untouched
        // one. The sections around it show whether saving keeps foreign content.
        fixture.writeIni("[SETTINGS]\nSTime=4\n[SERVERLIST]\n" + storedLines(preferred, 1) +
                         storedLines(standard, 0) + "[OTHER]\nkeep=1\n");
        QVERIFY(fixture.load());
        FormAccess& form = fixture.form();
        // Stopped so that its timeout cannot act on the form while the test waits in the event
        // loop further down.
        form.Timer_FileList->stop();
        form.RebuildSlotTable();
        const QStringList slotsBefore = slotUrls(form);
        const QByteArray before = fixture.iniContent();
        select(form.List1, selected1);
        select(form.List2, selected2);
        if (answer != 0)
            fixture.responder.answer(QMessageBox::StandardButton(answer));
        QSignalSpy rebuilds(form.Timer_Manager, &QTimer::timeout);

        QPushButton* const buttons[] = {form.Command4, form.Command5, form.Command6, form.Command7};
        // Buttons 4 to 7 map to indexes 0 to 3, so button 7 clicks buttons[3], Command7.
        buttons[button - 4]->click();

        const bool deleting = button == 4 || button == 7;
        const bool changed = standardAfter != standard || preferredAfter != preferred;
        // Whether a question is due depends on the list of the clicked button. Button 4 with only
        // row 1 of List2 selected must ask nothing.
        if (deleting && (button == 4 ? !selected1.isEmpty() : !selected2.isEmpty())) {
            QCOMPARE(fixture.responder.texts(),
                     QStringList{QStringLiteral("Ausgewählte Server wirklich löschen?")});
            const Desktop::MsgBoxRequest& box = fixture.responder.boxes().first();
            QCOMPARE(box.icon, Desktop::Icon::Question);
            QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(box.defaultButton, QMessageBox::Yes);
            QCOMPARE(box.title, Desktop::applicationTitle());
        } else {
            QVERIFY(fixture.responder.boxes().isEmpty());
        }
        QVERIFY(fixture.responder.done());

        // Arrays and list boxes changed together, every entry in the list it belongs to.
        QCOMPARE(storedForms(form.StandardServers), storedForms(standardAfter, 0));
        QCOMPARE(storedForms(form.PreferredServers), storedForms(preferredAfter, 1));
        QCOMPARE(listLines(form.List1), displayTexts(form.StandardServers));
        QCOMPARE(listLines(form.List2), displayTexts(form.PreferredServers));
        QCOMPARE(selectedRows(form.List1), selected1After);
        QCOMPARE(selectedRows(form.List2), selected2After);

        // Reached when nothing was selected or the answer was No. Neither a save nor a rebuild may
        // follow.
        if (!changed) {
            QCOMPARE(fixture.iniContent(), before);
            QVERIFY(!form.Timer_Manager->isActive());
            QCOMPARE(slotUrls(form), slotsBefore);
            return;
        }
        // Saved whole, standard servers first, the rest of the file kept.
        const QByteArray ini = fixture.iniContent();
        const QByteArray section = storedLines(standardAfter, 0) + storedLines(preferredAfter, 1);
        QCOMPARE(serverSection(ini), section.isEmpty() ? QByteArray() : section);
        QVERIFY(ini.contains("[SETTINGS]\nSTime=4\n"));
        QVERIFY(ini.contains("[OTHER]\nkeep=1\n"));
        // One rebuild follows, from the changed lists.
        QVERIFY(form.Timer_Manager->isActive());
        QVERIFY(form.Timer_Manager->isSingleShot());
        QCOMPARE(form.Timer_Manager->interval(), 10);
        QStringList expectedSlots;
        // Slots take preferred servers before standard ones, the other way round than the file.
        // With s0 moved to p0 and p1, the slots read p0, p1, s0. The kind passed is irrelevant, as
        // only the URL is used.
        for (const QString& name : preferredAfter + standardAfter)
            expectedSlots << named(name, 0).Url;
        if (expectedSlots.isEmpty())
            fixture.responder.answer(QMessageBox::Ok); // the rebuild's pass finds no server in use
        // Runs the event loop until the single-shot timer fires. The slot table is compared after
        // that, since the click itself only starts the timer.
        QVERIFY(rebuilds.wait(5000));
        QCOMPARE(rebuilds.count(), 1);
        QVERIFY(!form.Timer_Manager->isActive());
        QCOMPARE(slotUrls(form), expectedSlots);
        QVERIFY(fixture.responder.done());
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestServerPanel)
#include "test_server_panel.moc"
