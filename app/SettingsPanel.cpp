#include "app/Desktop.h"
#include "app/Form1.h"
#include "app/IniFile.h"
#include "core/text/LogText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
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
    Label5->setText(QString::number(ExitDelay - EndCount));
    if (EndCount < ExitDelay)
        return;
    // Nothing is left behind: a store still in flight is waited for, a request file that is there is
    // taken up (which stops the countdown).
    if (storesInFlight() || takeUpWaitingRequestFile())
        return;
    // A copy started meanwhile found this one holding the folder and left its list to it: the folder
    // is given up first and looked at once more, so a list renamed into place from now on is either
    // taken up here or found by a copy started after this one.
    m_instanceLock.release();
    if (QFileInfo(requestFilePath()).isFile() && takeInstanceLock() == InstanceLock::Result::Taken &&
        takeUpWaitingRequestFile())
        return;
    AddLogLine(timeStamped(QStringLiteral(" Programm ENDE")));
    if (CopyLogOnExit)
        Desktop::copyToClipboardBeyondExit(m_log.text());
    endProgram();
}

void Form1::TryStartExitCountdown()
{
    if (EndWhenDone && !Timer_Manager->isActive() && !Timer_LoadManager->isActive() &&
        !TimerEnd->isActive() && !storesInFlight())
        TimerEnd->start();
}

// A request file that is there at the end of the countdown is read at once; true when that took up a
// new list. A file that holds the list already read is only removed.
bool Form1::takeUpWaitingRequestFile()
{
    const QFileInfo info(requestFilePath());
    if (!info.isFile() || info.isHidden() || info.size() == 0)
        return false;
    m_intake.poll.takeUpNow = true;
    PollRequestFile();
    m_intake.poll.takeUpNow = false;
    return !TimerEnd->isActive();
}
