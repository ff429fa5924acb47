/*
 * Turns one token of the command line into settings of the window: the letter optionKey() yields
 * picks the case, and the case sets a run-time field, changes the window or opens a box. The help
 * text has one path for the option and the button, and goes to a box or, without a display, to the
 * output.
 */
#include "app/Desktop.h"
#include "app/Form1.h"
#include "app/ProgramHelp.h"
#include "core/config/Ini.h"
#include "core/io/Console.h"
#include "core/text/CommandLine.h"
#include "core/text/PathTools.h"

#include <QCheckBox>

void Form1::handleCommandToken(const QString& token)
{
    switch (optionKey(token).unicode()) {
    case 'k':
        ConverterOff = true;
        break;
    case 'r': {
        const QString path = resolveTargetPath(token, Ini::AppDir);
        if (IsValidPath(path))
            TargetDir = path;
        else
            Desktop::MsgBox(invalidPathMessage(token), QMessageBox::Ok, Desktop::Icon::Critical);
        break;
    }
    case 'x': {
        EndWhenDone = true;
        // With EndWhenDone this makes isUnattended() true, so an invalid path in a later -r token
        // is logged, while one before -x still opens a box on a display.
        m_endOptionGiven = true;
        Check1->setCheckState(Qt::Checked);
        const ExitDelayOption option = parseExitDelayToken(token);
        if (option.hasNumber) {
            ExitDelay = static_cast<qint16>(option.delay);
            addLogLineWithFinalBreak(exitDelayLogLine(ExitDelay));
        }
        break;
    }
    case 'm':
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        showMinimized();
        break;
    case 'c':
        CopyLogOnExit = true;
        break;
    case '?':
        Command9_Click();
        break;
    default:
        break; // not an option
    }
}

void Form1::Command9_Click()
{
    showProgramHelp(m_start.headless);
}

void showProgramHelp(bool headless)
{
    if (headless) { // no display to show the box on
        writeOutputText(QString(helpText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + u'\n');
        return;
    }
    Desktop::msgBoxAlways(helpText(), QMessageBox::Ok, Desktop::Icon::Information, helpTitle());
}
