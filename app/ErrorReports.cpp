/*
 * Asks through Desktop::MsgBox, so an unattended run gets Cancel and runWithRetry stops looping.
 */
#include "app/ErrorReports.h"

bool showRetryErrorBox(const RuntimeError& error)
{
    const QString text = QStringLiteral("FEHLER\r\n\r\n\t") + error.description();
    return Desktop::MsgBox(text, QMessageBox::Retry | QMessageBox::Cancel, Desktop::Icon::Critical) ==
           QMessageBox::Retry;
}
