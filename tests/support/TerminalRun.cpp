/*
 * Gives a child process a pseudo-terminal as standard error and collects what arrives there. The
 * constructor opens the terminal pair, start() hands the slave side to the child, and finish() and
 * terminalText() drain the master side into m_text. The slave is given away by start(), so an
 * object serves one run.
 */
#include "support/TerminalRun.h"

#include "support/FormFixture.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

TerminalRun::TerminalRun()
{
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
        return;
    termios mode{};
    if (::tcgetattr(m_slave, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(m_slave, TCSANOW, &mode);
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC); // dup2 in the child gives it a descriptor of its own
}

TerminalRun::~TerminalRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool TerminalRun::start(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                        const QProcessEnvironment& environment)
{
    if (m_master < 0)
        return false;
    const int slave = m_slave;
    // QProcess runs the modifier after setting up its own channels, so the terminal replaces the
    // standard error it prepared.
    m_process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(workingDirectory);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted())
        return false;
    ::close(m_slave); // the terminal ends with the program's end
    // Keeps the destructor from closing the same descriptor number twice.
    m_slave = -1;
    return true;
}

void TerminalRun::readTerminal()
{
    char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(m_master, buffer, sizeof buffer);
        // The master does not block: nothing waiting gives -1, as does a terminal whose last slave
        // side is closed.
        if (length <= 0)
            return;
        m_text.append(buffer, length);
    }
}

bool TerminalRun::finish(int timeoutMs)
{
    const bool ended = FormFixture::waitFor(
        [&] {
            // Draining during the wait matters, since a program blocks once the terminal's buffer
            // is full.
            readTerminal();
            return m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    // Picks up what was written between the last read and the end.
    readTerminal();
    if (!ended) {
        m_process.kill();
        m_process.waitForFinished();
    }
    return ended && m_process.exitStatus() == QProcess::NormalExit;
}

QByteArray TerminalRun::terminalText()
{
    readTerminal();
    return m_text;
}
