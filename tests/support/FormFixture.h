#pragma once

#include "app/Form1.h"
#include "support/FileContent.h"
#include "support/MsgBoxResponder.h"

#include <QTemporaryDir>
#include <memory>

// A main window on a temporary program directory, with scripted message boxes. Files are prepared
// first, then create() builds the window and load() runs its start-up sequence.
class FormFixture final {
public:
    FormFixture();
    ~FormFixture();
    FormFixture(const FormFixture&) = delete;
    FormFixture& operator=(const FormFixture&) = delete;

    QString dir() const { return m_dir.path() + u'/'; }
    QString iniPath() const { return dir() + QStringLiteral("orvanto.INI"); }
    QString requestPath() const { return dir() + QStringLiteral("gettiles"); }

    void writeIni(const QByteArray& content) const;
    QByteArray iniContent() const;
    bool iniExists() const;
    void writeRequest(const QByteArray& content) const;
    // Writes the next request list of the running window. One written within the clock's resolution
    // of the last list would pass for it, so its time is moved past the last list's.
    bool writeNextRequest(const QByteArray& content) const;

    // The window as the program builds it without a display (before create()).
    void setHeadless(bool headless) { m_headless = headless; }
    Form1& create(const QString& commandLine = {});
    // create() with the command line, then the start-up sequence; returns Form_Load's result.
    bool load(const QString& commandLine = {});
    Form1& form() { return *m_form; }
    bool quitCalled() const { return m_quit; }

    // Runs the event loop until done() holds or timeoutMs passes; returns done().
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000);

    MsgBoxResponder responder;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Form1> m_form;
    bool m_quit = false;
    bool m_headless = false;
};

void writeFile(const QString& path, const QByteArray& content);
