#include "app/Form2.h"

#include "app/ErrorReports.h"
#include "app/Desktop.h"
#include "core/servers/ServerUrl.h"
#include "core/text/TextTools.h"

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

// True when servers holds an entry naming the same server as candidate.
bool holdsServer(const QList<ServerEntry>& servers, const ServerEntry& candidate)
{
    for (const ServerEntry& entry : servers) {
        if (isSameServer(entry, candidate))
            return true;
    }
    return false;
}

QStringList storedUrls(ServerListEditor& lists)
{
    QStringList urls;
    for (const auto kind : {ServerListEditor::Kind::Standard, ServerListEditor::Kind::Preferred}) {
        for (const ServerEntry& entry : lists.servers(kind))
            urls << entry.Url;
    }
    return urls;
}

} // namespace

Form2::Form2(ServerListEditor& lists, QWidget* parent) : QDialog(parent), m_lists(lists)
{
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
    Combo2->setEditText(mapType);
    Check1->setChecked(true);
    Label3->setText(QStringLiteral("Für den Kartentyp '") + mapType +
                    QStringLiteral("' wurde noch kein Server definiert."));
}

void Form2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        move(m_lists.centreWindow()->geometry().center() - rect().center());
}

void Form2::Command1_Click()
{
    reject();
}

void Form2::Command2_Click()
{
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
    Combo1->setEditText(normalisedServerUrl(Combo1->currentText()));
    const QString mapType = trimBlanks(Combo2->currentText());
    if (mapType.isEmpty()) {
        notice(QStringLiteral("Ungültiger Kartentyp"));
        Combo2->setFocus();
        return false;
    }
    QString url = trimBlanks(Combo1->currentText());
    if (url.size() < 7) {
        notice(QStringLiteral("Server ungültig"));
        Combo1->setFocus();
        return false;
    }
    // Such values could not be stored in a server line intact.
    if (!isStorableServerValue(mapType)) {
        notice(QStringLiteral(
            "Der Kartentyp darf kein \"|\", keinen Zeilenumbruch und kein Nullzeichen enthalten."));
        Combo2->setFocus();
        return false;
    }
    if (!isStorableServerValue(url)) {
        notice(QStringLiteral(
            "Die Server-URL darf kein \"|\", keinen Zeilenumbruch und kein Nullzeichen enthalten."));
        Combo1->setFocus();
        return false;
    }
    if (const QString refusal = serverUrlRefusal(url); !refusal.isEmpty()) {
        notice(refusal);
        Combo1->setFocus();
        return false;
    }
    // A stored URL picked from the drop-down shows "***" for its password.
    url = normalisedServerUrl(unmaskedServerUrl(url, storedUrls(m_lists)));

    const bool preferred = Check1->isChecked();
    ServerEntry entry;
    entry.Url = url;
    entry.ListKind = preferred ? 1 : 0;
    entry.MapType = mapType;
    using Kind = ServerListEditor::Kind;
    const Kind targetKind = preferred ? Kind::Preferred : Kind::Standard;
    const Kind otherKind = preferred ? Kind::Standard : Kind::Preferred;
    for (const Kind kind : {targetKind, otherKind}) {
        if (holdsServer(m_lists.servers(kind), entry)) {
            notice(kind == Kind::Standard ? QStringLiteral("Server bereits in Standard Server Liste")
                                          : QStringLiteral("Server bereits in Bevorzugte Server Liste"));
            return false;
        }
    }

    m_lists.servers(targetKind).append(entry);
    m_lists.listBox(targetKind)->addItem(ServerListText(entry));
    if (!m_lists.saveServerLists())
        notice(QStringLiteral("Es ist beim speichern der Serverliste ein Fehler aufgetreten."));
    return true;
}
