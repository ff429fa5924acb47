#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

// Runs a program with its standard error on a pseudo-terminal, as a user's terminal shows it, in raw
// mode (a line feed stays a line feed). What the program writes there is read while it runs.
class TerminalRun final {
public:
    TerminalRun();
    ~TerminalRun();
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    bool start(const QString& program, const QStringList& arguments, const QString& workingDirectory,
               const QProcessEnvironment& environment);
    // Waits for the end while this process keeps serving events; false on time-out (then killed).
    bool finish(int timeoutMs);
    int exitCode() const { return m_process.exitCode(); }
    QByteArray terminalText(); // everything written to the terminal so far

private:
    void readTerminal();

    QProcess m_process;
    int m_master = -1;
    int m_slave = -1;
    QByteArray m_text;
};
