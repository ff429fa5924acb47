#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Ends a process: asks first, then kills; every wait is bounded.
void endProcess(QProcess& process);

// A virtual X server of its own; it picks a free display number itself and reports it.
class XServer final {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { endProcess(m_process); }

    bool start();
    QString display() const { return m_display; }

    // Runs an X client (xdotool, xclip) on this display; false when it fails or does not end within
    // timeoutMs. input, when given, goes to its standard input.
    bool runClient(const QString& program, const QStringList& arguments, int timeoutMs = 10000,
                   QString* output = nullptr, const QByteArray& input = {}) const;
    bool xdotool(const QStringList& arguments, int timeoutMs = 10000, QString* output = nullptr) const
    {
        return runClient(QStringLiteral("xdotool"), arguments, timeoutMs, output);
    }

    // The first visible window whose name matches pattern, waited for at most timeoutMs.
    QString waitForWindow(const QString& pattern, int timeoutMs) const;
    // Gives the window the keyboard: through the window manager where there is one, else directly.
    bool focus(const QString& window) const;

private:
    QProcess m_process;
    QString m_display;
};
