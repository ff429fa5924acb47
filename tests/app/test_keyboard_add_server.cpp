#include "support/FormFixture.h"
#include "support/ProgramRun.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Ends a process: asks first, then kills; every wait is bounded.
void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// A virtual X server of its own; it picks a free display number itself and reports it.
class XServer final {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { endProcess(m_process); }

    bool start()
    {
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1024x768x24")});
        if (!m_process.waitForStarted(5000))
            return false;
        QDeadlineTimer deadline(15000);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
        const QByteArray number = m_process.readLine().trimmed();
        if (number.isEmpty())
            return false;
        m_display = u':' + QString::fromLatin1(number);
        return true;
    }

    QString display() const { return m_display; }

    // Runs xdotool on this display; false when it fails or does not end within timeoutMs.
    bool xdotool(const QStringList& arguments, int timeoutMs = 10000, QString* output = nullptr) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(env);
        tool.setStandardErrorFile(QProcess::nullDevice());
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(timeoutMs)) {
            endProcess(tool);
            return false;
        }
        if (output)
            *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    // The first visible window whose name matches pattern, waited for at most timeoutMs.
    QString waitForWindow(const QString& pattern, int timeoutMs) const
    {
        QString output;
        if (!xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), pattern},
                     timeoutMs, &output))
            return {};
        return output.section(u'\n', 0, 0).trimmed();
    }

    // Gives the window the keyboard: through the window manager where there is one, else directly.
    bool focus(const QString& window) const
    {
        if (xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}))
            return true;
        return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }

private:
    QProcess m_process;
    QString m_display;
};

} // namespace

// The real program on a real X display, driven by the keyboard as a new user would.
class TestKeyboardAddServer : public QObject {
    Q_OBJECT

private slots:
    void newUserAddsAServerByKeyboard()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed (scripts/install-deps installs it)");

        XServer x;
        QVERIFY2(x.start(), "Xvfb did not start");
        ProgramFolder folder;
        QProcess program;
        const struct Ender {
            QProcess& process;
            ~Ender() { endProcess(process); }
        } ender{program};
        folder.startOnDisplay(program, {}, x.display());
        QVERIFY(program.waitForStarted(5000));

        const QString mainWindow = x.waitForWindow(QStringLiteral("^Orvanto v"), 20000);
        QVERIFY2(!mainWindow.isEmpty(), "the main window did not appear");
        QVERIFY(x.focus(mainWindow));
        QVERIFY(x.xdotool({QStringLiteral("key"), QStringLiteral("alt+h")}));

        const QString dialog = x.waitForWindow(QStringLiteral("hnzuf"), 10000);
        QVERIFY2(!dialog.isEmpty(), "Alt+H did not open the add-server dialog");
        QVERIFY(x.focus(dialog));
        QVERIFY(x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                           QStringLiteral("osm")}));
        QVERIFY(x.xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        QVERIFY(x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                           QStringLiteral("http://Tiles.Example/")}));
        QVERIFY(x.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

        const QString ini = folder.path(QStringLiteral("orvanto.INI"));
        const QByteArray expected = "[SERVERLIST]\n0|0|http://tiles.example/|osm|\n";
        QVERIFY2(FormFixture::waitFor([&] { return readFile(ini).contains(expected); }, 10000),
                 readFile(ini).constData());
        // The dialog has closed and the program runs on.
        QVERIFY(FormFixture::waitFor(
            [&] {
                return !x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--name"), QStringLiteral("hnzuf")});
            },
            10000));
        QCOMPARE(program.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestKeyboardAddServer)
#include "test_keyboard_add_server.moc"
