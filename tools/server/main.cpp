// orvanto-server: Orvanto's server lists and settings from the command line.
#include "core/io/Console.h"
#include "server/ServerToolOptions.h"
#include "server/ServerToolRun.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const ServerToolOptions options =
        parseServerToolOptions(app.arguments().mid(1), QCoreApplication::applicationDirPath());
    // Must come before the action is used: after an unknown option, action still has its default
    // List, and the tool would go on with that.
    if (!options.error.isEmpty()) {
        writeErrorLine(QStringLiteral("orvanto-server: ") + options.error);
        return 2;
    }
    // Help and Version have to end here, since runServerTool treats every action except List as an
    // edit and their programDir is empty.
    if (options.action == ServerToolOptions::Action::Help) {
        writeOutputText(serverToolHelp());
        return 0;
    }
    if (options.action == ServerToolOptions::Action::Version) {
        writeOutputText(serverToolVersion());
        return 0;
    }
    return runServerTool(options);
}
