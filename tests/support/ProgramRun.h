#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

// The real executable copied into a program folder of its own, as a new user would run it.
class programFolder final {
public:
    programFolder();
    QString dir() const { return m_dir.path() + u'/'; }
    QString path(const QString& name) const { return dir() + name; }

    // Starts the program there with the offscreen platform; the caller keeps the process.
    void start(QProcess& process, const QStringList& arguments) const;
    // The same on the X display given (":N"), through the xcb platform.
    void startOnDisplay(QProcess& process, const QStringList& arguments, const QString& display) const;
    // Runs it to its end while this process keeps serving events; false on time-out (then killed).
    bool run(const QStringList& arguments, int timeoutMs, int* exitCode = nullptr) const;
    // Programs started from now on get this many open files at most, soft and hard limit alike.
    void limitOpenFiles(int descriptors) { m_openFiles = descriptors; }

private:
    void start(QProcess& process, const QStringList& arguments, const QProcessEnvironment& environment) const;

    QTemporaryDir m_dir;
    int m_openFiles = 0;
};
