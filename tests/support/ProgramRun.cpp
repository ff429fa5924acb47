#include "support/ProgramRun.h"

#include "support/FormFixture.h"

#include <QFile>
#include <QProcessEnvironment>

ProgramFolder::ProgramFolder()
{
    const QString target = dir() + QStringLiteral("orvanto");
    if (!QFile::copy(QStringLiteral(ORVANTO_EXECUTABLE), target))
        qFatal("cannot copy the program to %s", qPrintable(target));
}

void ProgramFolder::start(QProcess& process, const QStringList& arguments) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    start(process, arguments, env);
}

void ProgramFolder::startOnDisplay(QProcess& process, const QStringList& arguments,
                                   const QString& display) const
{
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
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return true;
}
