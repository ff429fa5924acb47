/*
 * Stores each setting when its control is operated, and runs the countdown that ends the program.
 * Check1_Click sets EndWhenDone, TryStartExitCountdown then starts TimerEnd once both
 * Timer_Manager and Timer_LoadManager are idle, and each tick raises EndCount towards ExitDelay.
 */
#include "app/Form1.h"
#include "app/Desktop.h"
#include "core/config/Ini.h"
#include "core/text/LogText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

namespace {
const QString settingsSection = QStringLiteral("Settings");

QString stateText(const QCheckBox* box)
{
    // Grey is stored as 2, the number storedCheckState turns back into grey at start-up.
    return QString::number(box->checkState() == Qt::Checked ? 1 : box->checkState() == Qt::Unchecked ? 0 : 2);
}
} // namespace

void Form1::Combo1_Click()
{
    Ini::IniWriteString(QString(), settingsSection, QStringLiteral("STime"), Combo1->currentText());
}

void Form1::Combo2_Click()
{
    Ini::IniWriteString(QString(), settingsSection, QStringLiteral("TimeEnd"), Combo2->currentText());
    ExitDelay = static_cast<qint16>(Combo2->currentText().toInt());
}

void Form1::Check1_Click()
{
    // Either way the count begins anew; a grey box stops the countdown like an unticked one.
    EndCount = 0;
    Label5->setText(QStringLiteral("AUS"));
    if (Check1->checkState() == Qt::Checked) {
        EndWhenDone = true;
    } else {
        EndWhenDone = false;
        TimerEnd->stop();
    }
    Ini::IniWriteString(QString(), settingsSection, QStringLiteral("ProEnd"), stateText(Check1));
}

void Form1::Check1_BServer_Click()
{
    Ini::IniWriteString(QString(), settingsSection, QStringLiteral("TopServer"), stateText(Check1_BServer));
}

void Form1::TimerEnd_Timer()
{
    ++EndCount;
    // With ExitDelay 20 the first tick shows 19; the twentieth shows 0 and ends the program.
    Label5->setText(QString::number(ExitDelay - EndCount));
    if (EndCount < ExitDelay)
        return;
    AddLogLine(timeStamped(QStringLiteral(" Programm ENDE")));
    if (CopyLogOnExit)
        Desktop::copyToClipboardBeyondExit(m_log.text());
    endProgram();
}

void Form1::TryStartExitCountdown()
{
    if (EndWhenDone && !Timer_Manager->isActive() && !Timer_LoadManager->isActive() && !TimerEnd->isActive())
        TimerEnd->start();
}
