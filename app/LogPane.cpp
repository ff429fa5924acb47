#include "app/Desktop.h"
#include "app/Form1.h"
#include "core/io/Console.h"
#include "core/progress/TerminalProgress.h"
#include "core/text/LogText.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTimer>

// The log text is kept in m_log; the pane shows it at most every 100 ms, so a long list that writes
// tens of thousands of entries does not lay the pane out again for each one.
void Form1::AddLogLine(const QString& text)
{
    m_log.add(text);
    echoLogLine(text);
    scheduleLogRefresh();
}

void Form1::addLogLineWithFinalBreak(const QString& text)
{
    m_log.addWithFinalBreak(text);
    echoLogLine(text);
    scheduleLogRefresh();
}

// Nobody sees the pane: the caller reads the log on standard error. On a terminal the updating
// progress line stands in for the entries of arriving tiles.
void Form1::echoLogLine(const QString& text)
{
    if (m_start.headless && !(m_terminalProgress && isTileArrivalEntry(text)))
        writeErrorLine(text);
}

void Form1::scheduleLogRefresh()
{
    if (m_start.headless)
        return; // nobody sees the pane: the log goes to standard error
    if (Text2->hasFocus())
        refreshLogView(); // the user may be typing: keep the pane and the log the same text
    else if (!m_logRefresh->isActive())
        m_logRefresh->start();
}

void Form1::refreshLogView()
{
    if (!m_log.takeStale())
        return;
    QString shown = m_log.text();
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QSignalBlocker noEdit(Text2);
    Text2->setPlainText(shown);
    Text2->verticalScrollBar()->setValue(0);
}

void Form1::logPaneEdited()
{
    // The pane's document is not changed from inside its own change signal.
    if (m_log.replaceByEdit(Text2->toPlainText()))
        QTimer::singleShot(0, this, &Form1::cutLogView);
}

// After typing made the log too long: the pane loses the text the log lost, at its bottom, so the
// cursor stays where the user types.
void Form1::cutLogView()
{
    QString shown = m_log.text();
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor(Text2->document());
    cursor.movePosition(QTextCursor::End);
    if (cursor.position() <= shown.size())
        return;
    cursor.setPosition(static_cast<int>(shown.size()), QTextCursor::KeepAnchor);
    const QSignalBlocker noEdit(Text2);
    cursor.removeSelectedText();
}

void Form1::Command2_Click()
{
    Desktop::copyToClipboard(m_log.text());
}
