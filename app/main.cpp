#include "core/text/CommandLine.h"
#include "app/Desktop.h"
#include "app/Form1.h"
#include "core/transfer/DescriptorBudget.h"

#include <QApplication>
#include <csignal>

int main(int argc, char** argv)
{
    // A write beyond the file-size limit then fails with EFBIG, which is reported like a full disk,
    // instead of ending the program in the middle of a list.
    std::signal(SIGXFSZ, SIG_IGN);
    raiseOpenFileLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanto"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTO_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    Desktop::installGermanQtTexts();

    const QStringList arguments = QApplication::arguments().mid(1);
    Form1 form(StartInfo{QApplication::applicationFilePath(), joinArguments(arguments)});
    if (!form.Form_Load())
        return 0; // another copy runs in this directory
    if (!form.hasEnded()) {
        if (!form.isVisible())
            form.show();
        return QApplication::exec();
    }
    return 0;
}
