/*
 * Hands text to a second process of the same executable, which then serves the X11 clipboard in
 * place of this one. startClipboardKeeper writes the text to a temporary file and starts the child
 * with that path; runClipboardKeeper, in the child, reads and removes the file and then waits in
 * its own event loop. Once the child has started, removing the file is its job.
 */
#include "app/ClipboardKeeper.h"

#include "core/io/WholeFile.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>

namespace {
constexpr int keepAtMostMs = 60 * 60 * 1000;
} // namespace

bool startClipboardKeeper(const QString& text)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return false;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/orvanto-clipboard-XXXXXX")); // mode 0600
    // Otherwise the destructor would delete the file on return, perhaps before the child has read
    // it.
    file.setAutoRemove(false);
    if (!file.open() || file.write(text.toUtf8()) < 0 || !file.flush()) {
        file.remove();
        return false;
    }
    file.close();
    QProcess keeper;
    keeper.setProgram(QCoreApplication::applicationFilePath());
    keeper.setArguments({QString::fromLatin1(clipboardKeeperOption), file.fileName()});
    // Its own standard channels: a caller reading the program's output must not wait for the keeper.
    keeper.setStandardInputFile(QProcess::nullDevice());
    keeper.setStandardOutputFile(QProcess::nullDevice());
    keeper.setStandardErrorFile(QProcess::nullDevice());
    if (!keeper.startDetached()) {
        QFile::remove(file.fileName());
        return false;
    }
    return true;
}

int runClipboardKeeper(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // argv[1] is the option and argv[2] the path, as startClipboardKeeper passes them; the caller
    // must make sure both are there.
    const QString path = QString::fromLocal8Bit(argv[2]);
    QString text;
    try {
        text = QString::fromUtf8(readFileWhole(path));
    } catch (...) {
        return 1;
    }
    QFile::remove(path);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text);
    // A change made while this process still owns the clipboard, such as its own setText, does not
    // end it.
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard] {
        if (!clipboard->ownsClipboard())
            QCoreApplication::quit(); // another program has taken the clipboard
    });
    QTimer::singleShot(keepAtMostMs, &app, &QCoreApplication::quit);
    return QGuiApplication::exec();
}
