/*
 * Starts Xvfb, learns the display it chose from its standard output and runs X tools against that
 * display as child processes. start() must succeed before the client calls, since it sets the
 * DISPLAY value that runClient() passes on. waitForWindow() and focus() reach runClient() through
 * xdotool().
 */
#include "support/XServer.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>

void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

bool XServer::start()
{
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1024x768x24")});
    if (!m_process.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(15000);
    // Waits for a whole line, since a part of the number could name another display.
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(100);
    }
    const QByteArray number = m_process.readLine().trimmed();
    if (number.isEmpty())
        return false;
    // The line "99" becomes ":99".
    m_display = u':' + QString::fromLatin1(number);
    return true;
}

bool XServer::runClient(const QString& program, const QStringList& arguments, int timeoutMs, QString* output,
                        const QByteArray& input) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(program, arguments);
    // An empty but non-null input still closes the channel, so the tool sees the end of its input.
    if (!input.isNull()) {
        tool.write(input);
        tool.closeWriteChannel();
    }
    // This branch is also taken when the program did not start; endProcess() then returns at once.
    if (!tool.waitForFinished(timeoutMs)) {
        endProcess(tool);
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QString XServer::waitForWindow(const QString& pattern, int timeoutMs) const
{
    QString output;
    // --sync makes xdotool block until a visible window matches, so timeoutMs is what ends a
    // fruitless search.
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), pattern},
                 timeoutMs, &output))
        return {};
    // Several windows may match, one id a line; only the first is kept.
    return output.section(u'\n', 0, 0).trimmed();
}

bool XServer::focus(const QString& window) const
{
    if (xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}))
        return true;
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
}
