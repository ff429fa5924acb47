#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

// The real executable copied into a program folder of its own, as a new user would run it.
class ProgramFolder final {
public:
    ProgramFolder();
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

    // A run as a caller sees it: how it ended and what it wrote.
    struct Outcome {
        bool ended = false; // false: it had to be killed after the time-out
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // Runs command (a shell command line, started in the folder) to its end with environment.
    Outcome runCommand(const QByteArray& command, const QProcessEnvironment& environment,
                       int timeoutMs) const;
    // The environment start() gives the program: no display, and the program picks its own platform.
    static QProcessEnvironment headlessEnvironment();
    // No display, and the offscreen platform, which the map window opens on.
    static QProcessEnvironment offscreenEnvironment();

private:
    void start(QProcess& process, const QStringList& arguments, const QProcessEnvironment& environment) const;

    QTemporaryDir m_dir;
    int m_openFiles = 0;
};
