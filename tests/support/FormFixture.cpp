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
    const QDateTime last = m_form->run().lastListTime;
    QFile file(requestPath());
    if (!last.isValid() || QFileInfo(file).lastModified() != last)
        return true;
    return file.open(QIODevice::ReadWrite) && file.setFileTime(last.addSecs(1), QFileDevice::FileModificationTime);
}

Form1& FormFixture::create(const QString& commandLine)
{
    m_form = std::make_unique<Form1>(StartInfo{dir() + QStringLiteral("orvanto"), commandLine, m_headless});
    m_form->setQuitHandler([this] { m_quit = true; });
    m_form->setRequestQuietMs(0); // a list written by the test is read at the next poll

    return *m_form;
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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}
