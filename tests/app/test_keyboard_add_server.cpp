/*
 * Starts the real executable on a virtual X display and adds a tile server with key presses alone,
 * then checks the result from outside. Window titles found through xdotool tell when the next step
 * can begin, and the INI file in the program's folder tells what was saved. Each step needs the
 * window that the previous one opened, so the order of waits, focus calls and keys is fixed.
 */
#include "support/FormFixture.h"
#include "support/ProgramRun.h"
#include "support/XServer.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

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
        // Declared after program, so it is destroyed first: the process ends while its QProcess,
        // its folder and the X server still exist. This also covers the early return that a failed
        // QVERIFY makes.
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
        // The host is typed as Tiles.Example but stored in lower case, and the new entry gets kind
        // 0, a standard server.
        const QByteArray expected = "[SERVERLIST]\n0|0|http://tiles.example/|osm|\n";
        QVERIFY2(FormFixture::waitFor([&] { return readFile(ini).contains(expected); }, 10000),
                 readFile(ini).constData());
        // The dialog has closed and the program runs on.
        QVERIFY(FormFixture::waitFor(
            [&] {
                // xdotool search exits with a failure when no window matches, so the negated
                // result means that the dialog is gone.
                return !x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--name"), QStringLiteral("hnzuf")});
            },
            10000));
        QCOMPARE(program.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestKeyboardAddServer)
#include "test_keyboard_add_server.moc"
