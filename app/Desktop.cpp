/*
 * Puts message boxes, the beep, the busy pointer and the clipboard behind free functions that
 * share a few file-level variables. MsgBox first asks the unattended rule; a box the rule does not
 * answer goes on to msgBoxAlways, which gives it to the installed handler or, without one, runs a
 * real modal box.
 */
#include "app/Desktop.h"

#include "app/ClipboardKeeper.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace Desktop {
namespace {
MsgBoxHandler g_handler;
UnattendedRule g_unattended;
// Becomes null when the window is destroyed, so a later box opens without a parent instead of
// using a dangling pointer.
QPointer<QWidget> g_parent;
int g_beeps = 0;
bool g_busy = false;

QMessageBox::Icon toQtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Critical:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Exclamation:
        return QMessageBox::Warning;
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

QString applicationTitle()
{
    return QStringLiteral("Orvanto");
}

bool installGermanQtTexts()
{
    // Static because installTranslator() takes no ownership: the translator has to outlive this
    // call.
    static QTranslator translator;
    if (translator.isEmpty() &&
        !translator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(&translator);
    return true;
}

QMessageBox::StandardButton MsgBox(const QString& text, QMessageBox::StandardButtons buttons, Icon icon,
                                   const QString& title, QMessageBox::StandardButton defaultButton)
{
    // Only these two exact button sets are answered. A box with Yes and No, for example, still
    // waits for a person even while the rule applies.
    if (g_unattended.applies && g_unattended.applies()) {
        if (buttons == QMessageBox::Ok) {
            g_unattended.toLog(text);
            return QMessageBox::Ok;
        }
        if (buttons == (QMessageBox::Retry | QMessageBox::Cancel)) {
            g_unattended.toLog(text);
            return QMessageBox::Cancel;
        }
    }
    return msgBoxAlways(text, buttons, icon, title, defaultButton);
}

QMessageBox::StandardButton msgBoxAlways(const QString& text, QMessageBox::StandardButtons buttons, Icon icon,
                                         const QString& title, QMessageBox::StandardButton defaultButton)
{
    const MsgBoxRequest request{text, buttons, icon, title.isEmpty() ? applicationTitle() : title,
                                defaultButton};
    // The handler receives the title already filled in, never the empty one the caller may have
    // passed.
    if (g_handler)
        return g_handler(request);
    QMessageBox box(toQtIcon(icon), request.title, text, buttons, g_parent.data());
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void setMsgBoxHandler(MsgBoxHandler handler)
{
    g_handler = std::move(handler);
}

void setUnattendedRule(UnattendedRule rule)
{
    g_unattended = std::move(rule);
}

void setDialogParent(QWidget* parent)
{
    g_parent = parent;
}

void beep()
{
    ++g_beeps;
    QApplication::beep();
}

int beepCount()
{
    return g_beeps;
}

void setBusyPointer()
{
    // Qt stacks override cursors. The flag allows one push at most, so two calls here followed by
    // one restore bring the arrow back.
    if (!g_busy && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        g_busy = true;
    }
}

void restoreDefaultPointer()
{
    if (g_busy) {
        QGuiApplication::restoreOverrideCursor();
        g_busy = false;
    }
}

void copyToClipboard(const QString& text)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    if (!text.isEmpty())
        clipboard->setText(text);
}

void copyToClipboardBeyondExit(const QString& text)
{
    // This process sets the clipboard first, then the child is started to take it over. An empty
    // text needs no child.
    copyToClipboard(text);
    if (!text.isEmpty())
        startClipboardKeeper(text);
}

} // namespace Desktop
