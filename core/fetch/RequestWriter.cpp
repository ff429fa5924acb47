#include "core/fetch/RequestWriter.h"

#include "core/fetch/RequestFile.h"
#include "core/io/WholeFile.h"

#include <QFileInfo>

QString requestFilePath(const QString& programDir)
{
    return programDir + requestFileName();
}

QString mapTypeProblem(const QString& mapType)
{
    // The program splits a line at every blank: a map type holding one would end there.
    if (mapType.contains(u' '))
        return QStringLiteral("Leerzeichen im Kartentyp");
    return requestLineProblem({mapType, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")});
}

QByteArray requestListText(const QString& mapType, const QList<TileNumber>& tiles)
{
    const QByteArray prefix = mapType.toUtf8() + ' ';
    QByteArray text;
    text.reserve(tiles.size() * (prefix.size() + 24));
    for (const TileNumber& tile : tiles) {
        text += prefix;
        text += QByteArray::number(tile.zoom);
        text += ' ';
        text += QByteArray::number(tile.x);
        text += ' ';
        text += QByteArray::number(tile.y);
        text += '\n';
    }
    return text;
}

bool writeRequestList(const QString& programDir, const QByteArray& text)
{
    // Synced: a list cut by a power failure would stay as an empty file the program never takes.
    return writeFileWholeIfAbsent(requestFilePath(programDir), text, Durability::Synced);
}

bool previousListTaken(const QString& programDir)
{
    return !QFileInfo::exists(requestFilePath(programDir));
}
