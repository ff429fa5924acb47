#include "app/Form1.h"
#include "core/text/LogText.h"
#include "app/Ui.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

// The log text is kept in m_log; the pane shows it at most every 100 ms, so a long list that writes
// tens of thousands of entries does not lay the pane out again for each one.
void Form1::AddLogLine(const QString& text)
{
    m_log = PrependLogEntry(m_log, text);
    scheduleLogRefresh();
}

void Form1::AddLogLineWithFinalBreak(const QString& text)
{
    m_log = PrependLogEntryWithFinalBreak(m_log, text);
    scheduleLogRefresh();
}

void Form1::scheduleLogRefresh()
{
    m_logDirty = true;
    if (Text2->hasFocus())
        refreshLogView(); // the user may be typing: keep the pane and the log the same text
    else if (!m_logRefresh->isActive())
        m_logRefresh->start();
}

void Form1::refreshLogView()
{
    if (!m_logDirty)
        return;
    m_logDirty = false;
    m_logViewUpdating = true;
    QString shown = m_log;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text2->setPlainText(shown);
    Text2->verticalScrollBar()->setValue(0);
    m_logViewUpdating = false;
}

void Form1::Command2_Click()
{
    Ui::copyToClipboard(m_log);
}
