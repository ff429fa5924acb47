#include "app/ErrorReports.h"

bool ShowRetryErrorBox(const RuntimeError& error)
{
    const QString text = QStringLiteral("FEHLER\r\n\r\n\t") + error.description();
    return Ui::MsgBox(text, QMessageBox::Retry | QMessageBox::Cancel, Ui::Icon::Critical) ==
           QMessageBox::Retry;
}
