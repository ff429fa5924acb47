/*
 * Changes the two server lists from the main window: adding through a modal dialog, deleting, and
 * moving between standard and preferred. Row i of a list box and entry i of its list stand for the
 * same server, so both change together. Deleting and moving go through takeSelected and then
 * saveChangedLists, while the dialog path ends in RebuildSlotTable.
 */
#include "app/Desktop.h"
#include "app/Form1.h"
#include "app/Form2.h"

#include <QListWidget>
#include <QTimer>

namespace {

const QString saveFailed = QStringLiteral("Es ist beim speichern der Serverliste ein Fehler aufgetreten.");

bool hasSelection(const QListWidget* list)
{
    return !list->selectedItems().isEmpty();
}

// Removes the selected lines from list and servers together; moved entries go to the end of target.
void takeSelected(QListWidget* list, QList<ServerEntry>& servers, QListWidget* target,
                  QList<ServerEntry>* targetServers, qint16 targetKind)
{
    // After a removal i stays put, because the next row slides into its place: with rows 1 and 2
    // of three selected, both are removed at i = 1.
    int i = 0;
    while (hasSelection(list) && i < list->count()) {
        if (!list->item(i)->isSelected()) {
            ++i;
            continue;
        }
        if (target) {
            target->addItem(list->item(i)->text());
            ServerEntry moved = servers.at(i);
            moved.ListKind = targetKind;
            moved.ServerCount = 0;
            targetServers->append(moved);
        }
        servers.removeAt(i);
        delete list->takeItem(i);
    }
}

} // namespace

void Form1::Command3_Click()
{
    // A dialog that askForServer has already prefilled is used as it is; otherwise a new one is
    // made.
    Form2* dialog = m_serverPanel.dialog ? m_serverPanel.dialog.data() : prepareForm2();
    if (!dialog || m_serverPanel.dialogOpen)
        return;
    // exec() runs its own event loop, so timers and clicks still arrive; the flag turns away a
    // second opening.
    m_serverPanel.dialogOpen = true;
    dialog->exec();
    m_serverPanel.dialogOpen = false;
    // The pointer is a QPointer, so it is null here if the dialog was destroyed during exec().
    if (m_serverPanel.dialog)
        m_serverPanel.dialog->deleteLater();
    m_serverPanel.dialog = nullptr;
    if (!m_end.ended)
        RebuildSlotTable();
}

Form2* Form1::prepareForm2()
{
    if (m_serverPanel.dialogOpen)
        return nullptr;
    if (!m_serverPanel.dialog)
        m_serverPanel.dialog = new Form2(*this, this);
    return m_serverPanel.dialog;
}

QList<ServerEntry>& Form1::servers(Kind kind)
{
    return kind == Kind::Preferred ? PreferredServers : StandardServers;
}

QListWidget* Form1::listBox(Kind kind)
{
    return kind == Kind::Preferred ? List2 : List1;
}

void Form1::saveChangedLists()
{
    if (!ServerLissteSave())
        Desktop::MsgBox(saveFailed, QMessageBox::Ok, Desktop::Icon::Information);
    // Started after a failed save too; while it runs, TryStartExitCountdown starts no countdown.
    Timer_Manager->start();
}

void Form1::deleteSelectedServers(QListWidget* list, QList<ServerEntry>& servers)
{
    if (!hasSelection(list))
        return;
    if (Desktop::MsgBox(QStringLiteral("Ausgewählte Server wirklich löschen?"),
                        QMessageBox::Yes | QMessageBox::No, Desktop::Icon::Question, {},
                        QMessageBox::Yes) != QMessageBox::Yes)
        return;
    takeSelected(list, servers, nullptr, nullptr, 0);
    saveChangedLists();
}

void Form1::moveSelectedServers(QListWidget* from, QList<ServerEntry>& source, QListWidget* to,
                                QList<ServerEntry>& target, qint16 targetKind)
{
    if (!hasSelection(from))
        return;
    takeSelected(from, source, to, &target, targetKind);
    saveChangedLists();
}

void Form1::Command4_Click()
{
    deleteSelectedServers(List1, StandardServers);
}

void Form1::Command7_Click()
{
    deleteSelectedServers(List2, PreferredServers);
}

void Form1::Command5_Click()
{
    // ListKind 1 marks a preferred entry, 0 a standard one, as LoadServerLists sorts them.
    moveSelectedServers(List1, StandardServers, List2, PreferredServers, 1);
}

void Form1::Command6_Click()
{
    moveSelectedServers(List2, PreferredServers, List1, StandardServers, 0);
}
