#include "support/FormFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

FormFixture::FormFixture() = default;

FormFixture::~FormFixture()
{
    m_access.reset();
    m_form.reset();
    // Let deferred deletions of unloaded elements run before the directory goes away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void FormFixture::writeIni(const QByteArray& content) const
{
    writeFile(iniPath(), content);
}

QByteArray FormFixture::iniContent() const
{
    return readFile(iniPath());
}

bool FormFixture::iniExists() const
{
    return QFileInfo::exists(iniPath());
}

void FormFixture::writeRequest(const QByteArray& content) const
{
    writeFile(requestPath(), content);
}

bool FormFixture::writeNextRequest(const QByteArray& content) const
{
    writeRequest(content);
    const QDateTime last = m_access->run().lastListTime;
    QFile file(requestPath());
    if (!last.isValid() || QFileInfo(file).lastModified() != last)
        return true;
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(last.addSecs(1), QFileDevice::FileModificationTime);
}

FormAccess::FormAccess(Form1& form)
    : Label5(form.Label5), List1(form.List1), List2(form.List2), Command3(form.Command3),
      Command4(form.Command4), Command5(form.Command5), Command6(form.Command6), Command7(form.Command7),
      Check1(form.Check1), Check1_BServer(form.Check1_BServer), Combo1(form.Combo1), Combo2(form.Combo2),
      Text1(form.Text1), Text2(form.Text2), Timer_FileList(form.Timer_FileList),
      Timer_LoadManager(form.Timer_LoadManager), Timer_Manager(form.Timer_Manager), TimerEnd(form.TimerEnd),
      TimerX(form.TimerX), Timer_Kill(form.Timer_Kill), Download1(form.Download1), TargetDir(form.TargetDir),
      EndWhenDone(form.EndWhenDone), ConverterOff(form.ConverterOff), CopyLogOnExit(form.CopyLogOnExit),
      GdiplusReady(form.GdiplusReady), ExitDelay(form.ExitDelay), EndCount(form.EndCount),
      StandardServers(form.StandardServers), PreferredServers(form.PreferredServers), m_form(form)
{
}

FormAccess& FormFixture::create(const QString& commandLine)
{
    m_access.reset();
    m_form = std::make_unique<Form1>(StartInfo{dir() + QStringLiteral("orvanto"), commandLine, m_headless});
    m_access = std::make_unique<FormAccess>(*m_form);
    m_form->setQuitHandler([this] { m_quit = true; });
    m_access->setRequestQuietMs(0); // a list written by the test is read at the next poll

    return *m_access;
}

bool FormFixture::load(const QString& commandLine)
{
    create(commandLine);
    return m_form->Form_Load();
}

bool FormFixture::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Timers, sockets and child processes owned by this thread advance only here.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}
