#include "support/ProgramRun.h"

#include "support/FormFixture.h"

#include <QFile>
#include <QProcessEnvironment>
#include <sys/resource.h>

programFolder::programFolder()
{
    const QString target = dir() + QStringLiteral("orvanto");
    if (!QFile::copy(QStringLiteral(ORVANTO_EXECUTABLE), target))
        qFatal("cannot copy the program to %s", qPrintable(target));
}

void programFolder::start(QProcess& process, const QStringList& arguments) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    start(process, arguments, env);
}

void programFolder::startOnDisplay(QProcess& process, const QStringList& arguments,
                                   const QString& display) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    start(process, arguments, env);
}

void programFolder::start(QProcess& process, const QStringList& arguments,
                          const QProcessEnvironment& environment) const
{
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (m_openFiles > 0) {
        const rlim_t descriptors = rlim_t(m_openFiles);
        process.setChildProcessModifier([descriptors] {
            const rlimit limit{descriptors, descriptors};
            setrlimit(RLIMIT_NOFILE, &limit);
        });
    }
    process.start(dir() + QStringLiteral("orvanto"), arguments);
    process.waitForStarted();
}

bool programFolder::run(const QStringList& arguments, int timeoutMs, int* exitCode) const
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
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return true;
}
