#include "core/tiles/OrvantoFolder.h"

#include "core/config/ProfileEngine.h"
#include "core/errors/RuntimeError.h"
#include "core/io/RegularFile.h"
#include "core/io/WholeFile.h"
#include "core/servers/ServerList.h"
#include "core/text/CommandLine.h"
#include "core/text/PathTools.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace OrvantoFolder {

QString normalFolder(const QString& folder)
{
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

QString tileRoot(const QString& folder, const QString& rootOption)
{
    // The same reading as Orvanto's option -r, whose letter stands first in its token.
    QString root = rootOption.isEmpty() ? normalFolder(folder) + QStringLiteral("osm/")
                                        : resolveTargetPath(u'r' + rootOption, normalFolder(folder));
    if (!root.endsWith(u'/'))
        root += u'/';
    return root;
}

QString programPath(const QString& folder)
{
    return normalFolder(folder) + QStringLiteral("orvanto");
}

QString folderProblem(const QString& folder)
{
    const QFileInfo program(programPath(folder));
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("Der Programmordner \"%1\" existiert nicht.")
            .arg(QDir::toNativeSeparators(folder));
    if (!program.isFile() || !program.isExecutable())
        return QStringLiteral(
                   "Im Ordner \"%1\" liegt kein Programm orvanto. Bitte mit --dir den Programmordner "
                   "von Orvanto angeben.")
            .arg(QDir::toNativeSeparators(folder));
    // Orvanto's INI names the map types; a FIFO or a folder there would hold the window.
    return notRegularNotice(normalFolder(folder) + QStringLiteral("orvanto.INI"));
}

QString treeProblem(const QString& root)
{
    // Without the final "/": "file/" names nothing, so a file standing there would pass.
    QString path = root;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (!IsValidPath(root))
        return QStringLiteral("Der Pfad des Kachelbaums \"%1\" ist ungültig.")
            .arg(QDir::toNativeSeparators(root));
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (!info.isDir() || !info.isReadable() || !QDir(path).isReadable())
        return QStringLiteral("Der Kachelbaum \"%1\" kann nicht gelesen werden.")
            .arg(QDir::toNativeSeparators(root));
    return {};
}

namespace {

// The entries of the INI's server lists that name a map type; none without an INI to read.
QList<ServerEntry> serverEntries(const QString& folder)
{
    QList<ServerEntry> entries;
    try {
        const QByteArray ini =
            readFileWhole(normalFolder(folder) + QStringLiteral("orvanto.INI"), inputFileSizeLimit);
        for (const QByteArray& line : profile::readSection(ini, "SERVERLIST")) {
            try {
                if (const std::optional<ServerEntry> entry = parseServerLine(QString::fromUtf8(line));
                    entry && !entry->MapType.isEmpty())
                    entries << *entry;
            } catch (const RuntimeError&) {
                // a line Orvanto cannot read names no map type
            }
        }
    } catch (const RuntimeError&) {
        // no INI, or none to read
    }
    return entries;
}

} // namespace

QStringList serverUrls(const QString& folder, const QString& mapType)
{
    QStringList urls;
    for (const ServerEntry& entry : serverEntries(folder)) {
        if (entry.MapType == mapType)
            urls << entry.Url;
    }
    return urls;
}

QStringList mapTypes(const QString& folder, const QString& root)
{
    QStringList types;
    for (const ServerEntry& entry : serverEntries(folder))
        types << entry.MapType; // the tree names more
    types << QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    return types;
}

bool asksToEndWhenDone(const QByteArray& value)
{
    return value.trimmed() == "1";
}

QStringList startArguments(const QString& folder, const QString& root)
{
    // Minimised without the focus: the map window stays where the user works.
    QStringList arguments{QStringLiteral("-m")};
    if (root != tileRoot(folder, {}))
        arguments << QStringLiteral("-r\"%1\"").arg(root); // quoted: a dash in the path starts no option
    return arguments;
}

} // namespace OrvantoFolder
