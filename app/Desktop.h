#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// The one place for message boxes, the beep, the busy pointer and the clipboard. Tests replace the
// message box through setMsgBoxHandler and count beeps through beepCount.
namespace Desktop {

enum class Icon { None, Critical, Question, Exclamation, Information };

struct MsgBoxRequest {
    QString text;
    QMessageBox::StandardButtons buttons;
    Icon icon;
    QString title;
    QMessageBox::StandardButton defaultButton;
};

using MsgBoxHandler = std::function<QMessageBox::StandardButton(const MsgBoxRequest&)>;

// Modal box; returns the button pressed. An empty title means the application's title.
QMessageBox::StandardButton MsgBox(const QString& text,
                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                   Icon icon = Icon::None, const QString& title = {},
                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Like MsgBox, but never answered by the unattended rule: a person asked for it (the help, the
// add-server dialog's own notices).
QMessageBox::StandardButton msgBoxAlways(const QString& text, QMessageBox::StandardButtons buttons, Icon icon,
                                         const QString& title,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

void setMsgBoxHandler(MsgBoxHandler handler); // empty handler: real QMessageBox

// While the run is unattended (applies() is true), nobody can answer a box: one that only informs (an
// OK button alone) is handed to toLog instead of waiting, and an error box with Retry and Cancel is
// answered Cancel, its text handed to toLog as well. The rule is asked at each box, so it follows the
// state of the run.
using NoticeSink = std::function<void(const QString& text)>;
struct UnattendedRule {
    std::function<bool()> applies;
    NoticeSink toLog;
};
void setUnattendedRule(UnattendedRule rule); // an empty rule: every box waits for a person
void setDialogParent(QWidget* parent);

QString applicationTitle(); // "Orvanto"

// Loads Qt's own German texts (the standard buttons "Ja", "Nein", "Abbrechen", …) into the running
// application; false when the translation is not installed, and the English texts stay.
bool installGermanQtTexts();

void beep();
int beepCount();

// Busy pointer: set shows the hourglass, restore shows the default arrow again (not nested).
void setBusyPointer();
void restoreDefaultPointer();

// Empties the clipboard, then puts text on it (an empty text leaves it empty). Never throws.
void copyToClipboard(const QString& text);
// The same for a program about to end: a child process keeps the text on the clipboard afterwards.
void copyToClipboardBeyondExit(const QString& text);

} // namespace Desktop
