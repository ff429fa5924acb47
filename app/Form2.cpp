#include "app/Form2.h"

#include "app/Desktop.h"
#include "app/ErrorReports.h"
#include "core/servers/ServerEdit.h"
#include "core/servers/ServerUrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

namespace {

// The text stays as typed: no completion from the list, which would also replace a text that equals
// an item but for case by that item.
void keepTypedText(QComboBox* combo)
{
    combo->setCompleter(nullptr);
}

void notice(const QString& text)
{
    Desktop::msgBoxAlways(text, QMessageBox::Ok, Desktop::Icon::Information, {}); // a person is at the dialog
}

} // namespace

Form2::Form2(ServerListEditor& lists, QWidget* parent) : QDialog(parent), m_lists(lists)
{
    // Creates the widgets, so it has to run before anything below touches them.
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    keepTypedText(Combo1);
    keepTypedText(Combo2);
    Picture1->setBackgroundRole(QPalette::AlternateBase);

    connect(Command2, &QPushButton::clicked, this, &Form2::Command2_Click);
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    Form_Load();
}

void Form2::Form_Load()
{
    setWindowTitle(QStringLiteral("Server hnzufügen..."));
    for (const auto kind : {ServerListEditor::Kind::Standard, ServerListEditor::Kind::Preferred}) {
        for (const ServerEntry& entry : m_lists.servers(kind)) {
            Combo1->addItem(maskedServerUrl(entry.Url)); // a password stays off the screen
            if (Combo2->findText(entry.MapType, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
                Combo2->addItem(entry.MapType);
        }
    }
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(QString());
    Combo2->setCurrentIndex(-1);
    Combo2->setEditText(QString());
    Label3->setText(QStringLiteral("Beispiel einer Vorlage: https://{s}.tiles.example/{z}/{x}/{y}.png ({s} "
                                   "wird reihum zu a, b und c)."));
}

void Form2::prefillForMapType(const QString& mapType)
{
    // Works only after Form_Load, which blanks this box; the constructor has already run it.
    Combo2->setEditText(mapType);
    Check1->setChecked(true);
    Label3->setText(QStringLiteral("Für den Kartentyp '") + mapType +
                    QStringLiteral("' wurde noch kein Server definiert."));
}

void Form2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window; skipping them leaves the dialog where the user moved it.
    if (!event->spontaneous())
        move(m_lists.centreWindow()->geometry().center() - rect().center());
}

void Form2::Command1_Click()
{
    reject();
}

void Form2::Command2_Click()
{
    // Kept apart from the result of runWithRetry: a refused input is a normal run that leaves this
    // false, and the dialog stays open.
    bool accepted = false;
    if (!runWithRetry([&] { accepted = acceptInput(); })) {
        Desktop::restoreDefaultPointer();
        return;
    }
    if (accepted)
        accept();
}

// The tests of OK in their order; true when the server was added and the dialog may close.
bool Form2::acceptInput()
{
    using Kind = ServerListEditor::Kind;
    const bool preferred = Check1->isChecked();
    const ServerAddition addition =
        checkServerAddition(Combo2->currentText(), Combo1->currentText(), preferred,
                            m_lists.servers(Kind::Standard), m_lists.servers(Kind::Preferred));
    Combo1->setEditText(addition.shownUrl);
    if (!addition.refusal.isEmpty()) {
        notice(addition.refusal);
        if (addition.field == ServerAddition::Field::MapType)
            Combo2->setFocus();
        else if (addition.field == ServerAddition::Field::Url)
            Combo1->setFocus();
        return false;
    }
    const Kind targetKind = preferred ? Kind::Preferred : Kind::Standard;
    m_lists.servers(targetKind).append(addition.entry);
    m_lists.listBox(targetKind)->addItem(ServerListText(addition.entry));
    if (!m_lists.saveServerLists())
        notice(QStringLiteral("Es ist beim speichern der Serverliste ein Fehler aufgetreten."));
    return true;
}
