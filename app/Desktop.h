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

// Like MsgBox, but never handed to the unattended notice sink (the help the caller asked for).
QMessageBox::StandardButton msgBoxAlways(const QString& text, QMessageBox::StandardButtons buttons, Icon icon,
                                         const QString& title,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

void setMsgBoxHandler(MsgBoxHandler handler); // empty handler: real QMessageBox

// While a sink is set, a box that only informs (an OK button alone) is handed to it instead of
// waiting for a person: an unattended run must not stop at a notice nobody reads.
using NoticeSink = std::function<void(const QString& text)>;
void setUnattendedNoticeSink(NoticeSink sink);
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

} // namespace Desktop
