#include "core/io/Console.h"
#include "core/text/ProgramTexts.h"
#include "core/tiles/MapArguments.h"
#include "core/tiles/OrvantoFolder.h"
#include "map/MapWindow.h"
#include "map/TileImageCache.h"

#include <QApplication>
#include <QMessageBox>

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// A notice that keeps the window from opening: on standard error, and in a box where someone sees it.
int refuse(const QString& text)
{
    writeErrorLine(text);
    const QString platform = QGuiApplication::platformName();
    if (platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("Orvanto Karte"), text);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Help, version and argument errors need no window.
    QStringList rawArguments;
    for (int k = 1; k < argc; ++k)
        rawArguments << QString::fromLocal8Bit(argv[k]);
    const MapArguments arguments = parseMapArguments(rawArguments);
    if (!arguments.error.isEmpty()) {
        writeErrorLine(QStringLiteral("orvanto-map: ") + arguments.error);
        return 2;
    }
    if (arguments.help) {
        writeOutputText(mapHelpText());
        return 0;
    }
    if (arguments.version) {
        writeOutputText(versionLine(QStringLiteral("orvanto-map")));
        return 0;
    }
    // Nobody would see the window: end at once rather than run unseen (a platform chosen on purpose,
    // such as offscreen, is used as chosen).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !hasDisplay()) {
        writeErrorLine(QStringLiteral("orvanto-map: Keine Anzeige gefunden (DISPLAY und WAYLAND_DISPLAY sind "
                                      "leer): das Kartenfenster kann nicht geöffnet werden."));
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvanto-map"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTO_VERSION));
    if (!arguments.package.isEmpty()) { // a package alone: no folder of Orvanto needed
        MapWindow window(MapWindowSettings{{}, {}, TileImageCache::defaultBoundBytes, true});
        QString error;
        if (!window.openPackage(arguments.package, &error))
            return refuse(error);
        window.show();
        return QApplication::exec();
    }
    const QString folder = OrvantoFolder::normalFolder(
        arguments.folder.isEmpty() ? QApplication::applicationDirPath() : arguments.folder);
    if (const QString problem = OrvantoFolder::folderProblem(folder); !problem.isEmpty())
        return refuse(problem);
    const QString root = OrvantoFolder::tileRoot(folder, arguments.root);
    if (const QString problem = OrvantoFolder::treeProblem(root); !problem.isEmpty())
        return refuse(problem);

    MapWindow window(MapWindowSettings{folder, root, TileImageCache::defaultBoundBytes});
    window.show();
    return QApplication::exec();
}
