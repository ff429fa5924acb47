#include "app/ClipboardKeeper.h"
#include "app/Desktop.h"
#include "app/Form1.h"
#include "app/ProgramHelp.h"
#include "app/TimerProbe.h"
#include "core/io/Console.h"
#include "core/io/DescriptorBudget.h"
#include "core/io/TerminationSignals.h"
#include "core/text/CommandLine.h"
#include "core/text/NameEncoding.h"
#include "core/text/ProgramTexts.h"

#include <QApplication>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int badArgumentsStatus = 2; // as the companion tools end on arguments they refuse

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Option -x among the arguments: the caller waits for the program to end by itself.
bool endsByItself(const QList<QByteArray>& arguments)
{
    return std::any_of(arguments.cbegin(), arguments.cend(), [](const QByteArray& argument) {
        return argument.startsWith("-x") || argument.startsWith("-X");
    });
}

bool isHeadlessPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], clipboardKeeperOption) == 0)
        return runClipboardKeeper(argc, argv);
    QStringList givenArguments;
    for (int k = 1; k < argc; ++k)
        givenArguments << QString::fromLocal8Bit(argv[k]);
    // Help, version and unknown long options need no window, no lock and no settings.
    const CommandLineChoice choice = commandLineChoice(givenArguments);
    switch (choice.action) {
    case CommandLineChoice::Action::Help:
        writeOutputText(programUsage());
        return 0;
    case CommandLineChoice::Action::Version:
        writeOutputText(versionLine(QStringLiteral("orvanto")));
        return 0;
    case CommandLineChoice::Action::Refuse:
        writeErrorLine(QStringLiteral("orvanto: ") + choice.error);
        return badArgumentsStatus;
    case CommandLineChoice::Action::HelpBox:
    case CommandLineChoice::Action::Run:
        break;
    }
    // Blocks as large as a list's jobs or a request file's bytes go back to the system when freed,
    // and so does free memory at the top of the heap: glibc otherwise raises both thresholds after
    // the first such block is freed and keeps megabytes the program no longer uses.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    // A write beyond the file-size limit then fails with EFBIG, which is reported like a full disk,
    // instead of ending the program in the middle of a list.
    std::signal(SIGXFSZ, SIG_IGN);
    raiseOpenFileLimit();
    // Without a display nobody sees a window: the program runs on the minimal platform, which loads
    // no fonts and paints nothing, and the window is never shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !hasDisplay())
        qputenv("QT_QPA_PLATFORM", "minimal");
    QList<QByteArray> rawArguments;
    for (int k = 1; k < argc; ++k)
        rawArguments << QByteArray(argv[k]);

    // Qt's own event dispatcher rather than GLib's, on every thread of the program (the transfer
    // lanes read it when they start): GLib wakes its loop through a descriptor each time a socket
    // notifier is switched on or off, which libcurl asks for several times per transfer. The only
    // process this one starts is a copy of itself.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) // the caller's choice stands
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanto"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTO_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    Desktop::installGermanQtTexts();
    const bool headless = isHeadlessPlatform();

    char exePath[4096];
    const ssize_t length = ::readlink("/proc/self/exe", exePath, sizeof exePath);
    const QByteArray programPath = length > 0 ? QByteArray(exePath, length) : QByteArray();
    if (const QString notice = undecodableNameNotice(programPath, rawArguments); !notice.isEmpty()) {
        writeErrorLine(notice);
        if (!headless && !endsByItself(rawArguments))
            Desktop::msgBoxAlways(notice, QMessageBox::Ok, Desktop::Icon::Critical, {});
        return static_cast<int>(ExitStatus::CouldNotWork);
    }

    if (choice.action == CommandLineChoice::Action::HelpBox) {
        showProgramHelp(headless);
        return 0;
    }

    const QStringList arguments = QApplication::arguments().mid(1);
    Form1 form(StartInfo{QApplication::applicationFilePath(), joinArguments(arguments), headless});
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &form, &Form1::endOnRequest);
    if (!form.Form_Load())
        return static_cast<int>(ExitStatus::OtherCopy); // its request file is left to that copy
    if (form.hasEnded())
        return static_cast<int>(form.exitStatus());
    if (!headless && !form.isVisible())
        form.show();
    const std::unique_ptr<TimerProbe> timerProbe = TimerProbe::startIfAsked();
    return QApplication::exec();
}
