// orvanto-request: an area and a zoom range as request lists for Orvanto.
#include "core/io/Console.h"
#include "core/io/TerminationSignals.h"
#include "core/text/NameEncoding.h"
#include "request/AreaRequestRun.h"
#include "request/RequestToolOptions.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    // Runs on the raw argv, before QCoreApplication turns it into QStrings. The status is the same
    // 2 that refused options give.
    if (refusesUndecodableArguments(QStringLiteral("orvanto-request"), argc, argv))
        return 2;
    QCoreApplication app(argc, argv);
    const RequestToolOptions options =
        parseRequestToolOptions(app.arguments().mid(1), QCoreApplication::applicationDirPath());
    if (!options.error.isEmpty()) {
        writeErrorLine(QStringLiteral("orvanto-request: ") + options.error);
        return 2;
    }
    switch (options.action) {
    case RequestToolOptions::Action::Help:
        writeOutputText(requestToolHelp());
        return 0;
    case RequestToolOptions::Action::Version:
        writeOutputText(requestToolVersion());
        return 0;
    case RequestToolOptions::Action::Count:
        writeOutputText(tileCountReport(options));
        // Here the notice is only a hint: the count has been printed and the status stays 0. Write
        // below treats the same notice as a refusal and ends with 2.
        if (const QString notice = tileLimitNotice(options); !notice.isEmpty())
            writeErrorLine(notice);
        return 0;
    case RequestToolOptions::Action::Write:
        if (const QString notice = tileLimitNotice(options); !notice.isEmpty()) {
            writeErrorLine(QStringLiteral("orvanto-request: ") + notice);
            return 2;
        }
        break;
    }
    AreaRequestRun run(options);
    TerminationSignals signalsToStop;
    QObject::connect(&signalsToStop, &TerminationSignals::received, &run, &AreaRequestRun::stop);
    // Queued, because run.start() may already emit finished before app.exec() is running, and an
    // exit() without a running event loop has no effect. The number the signal carries becomes the
    // exit status.
    QObject::connect(&run, &AreaRequestRun::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    run.start();
    return app.exec();
}
