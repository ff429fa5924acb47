/*
 * Runs a copy of the real executable from a temporary folder as a separate process. The public
 * start functions and run() choose an environment and meet in the private start(), which sets the
 * folder, channels and open-file limit. runCommand() bypasses that and feeds a shell instead,
 * capturing both output streams. Waits for the end go through FormFixture::waitFor, so the test
 * process keeps serving events meanwhile.
 */
#include "support/ProgramRun.h"

#include "support/FormFixture.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <sys/resource.h>

ProgramFolder::ProgramFolder()
{
    // dir() already ends in a slash. QFile::copy takes the permissions along, so the copy stays
    // executable.
    const QString target = dir() + QStringLiteral("orvanto");
    if (!QFile::copy(QStringLiteral(ORVANTO_EXECUTABLE), target))
        qFatal("cannot copy the program to %s", qPrintable(target));
}

QProcessEnvironment ProgramFolder::headlessEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    // Without a runtime folder Qt warns on standard error, which the tests compare: a session's
    // folder as a desktop has one, private to the test process.
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR"))) {
        // Static, so the folder outlives this call and all later calls hand out the same one.
        static const QTemporaryDir runtime;
        // Qt also warns when the runtime folder's mode is not 0700.
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    }
    return env;
}

QProcessEnvironment ProgramFolder::offscreenEnvironment()
{
    QProcessEnvironment env = headlessEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void ProgramFolder::start(QProcess& process, const QStringList& arguments) const
{
    start(process, arguments, headlessEnvironment());
}

void ProgramFolder::startOnDisplay(QProcess& process, const QStringList& arguments,
                                   const QString& display) const
{
    // Starts from the full environment, so WAYLAND_DISPLAY may still be set; naming xcb makes Qt
    // use the X display regardless.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    start(process, arguments, env);
}

void ProgramFolder::start(QProcess& process, const QStringList& arguments,
                          const QProcessEnvironment& environment) const
{
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir());
    // Standard error goes straight to the test's own, while standard output stays readable through
    // process.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (m_openFiles > 0) {
        const rlim_t descriptors = rlim_t(m_openFiles);
        // Runs in the child between fork and exec, so the limit binds the program and not the test
        // process. The number is captured by value because process keeps the modifier after this
        // call. With m_openFiles at 0 the inherited limit stays.
        process.setChildProcessModifier([descriptors] {
            const rlimit limit{descriptors, descriptors};
            setrlimit(RLIMIT_NOFILE, &limit);
        });
    }
    process.start(dir() + QStringLiteral("orvanto"), arguments);
    process.waitForStarted();
}

bool ProgramFolder::run(const QStringList& arguments, int timeoutMs, int* exitCode) const
{
    QProcess process;
    start(process, arguments);
    const bool ended =
        FormFixture::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // A crash has no exit code of its own and is reported as -1. On a time-out *exitCode is left
    // untouched.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return true;
}

ProgramFolder::Outcome ProgramFolder::runCommand(const QByteArray& command,
                                                 const QProcessEnvironment& environment, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir());
    // The command line goes to the shell as bytes on its input, so it can hold names in any encoding.
    process.setProgram(QStringLiteral("/bin/sh"));
    // With -s the shell reads its commands from standard input.
    process.setArguments({QStringLiteral("-s")});
    process.start();
    Outcome outcome;
    if (!process.waitForStarted())
        return outcome;
    process.write(command);
    // The shell ends at the end of its input; with the channel left open it would wait for more
    // commands until the time-out.
    process.closeWriteChannel();
    outcome.ended = FormFixture::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!outcome.ended) {
        process.kill();
        process.waitForFinished();
    }
    // A killed process counts as crashed, so a time-out gives -1 too, along with whatever was
    // written until then.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}
