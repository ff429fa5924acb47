/*
 * Lists a column's folder into a set of names and answers from that set until a tile with another
 * zoom or x is asked about.
 */
#include "core/transfer/TilePresence.h"

#include "core/transfer/TileStore.h"

#include <QDir>

TilePresence::TilePresence(const QString& targetDir, const QString& mapType)
    : m_targetDir(targetDir.endsWith(u'/') ? targetDir : targetDir + u'/'), m_mapType(mapType)
{
}

bool TilePresence::isStored(const TileNumber& tile)
{
    // Without m_haveColumn, a first question about zoom 0, x 0 would match the initial values and
    // read nothing.
    if (!m_haveColumn || tile.zoom != m_zoom || tile.x != m_x) {
        TileJob column;
        column.MapType = m_mapType;
        column.Zoom = QString::number(tile.zoom);
        column.TileX = QString::number(tile.x);
        const QStringList names = QDir(TileDir(m_targetDir, column)).entryList(QDir::Files);
        m_names = QSet<QString>(names.cbegin(), names.cend());
        m_haveColumn = true;
        m_zoom = tile.zoom;
        m_x = tile.x;
    }
    return m_names.contains(QString::number(tile.y) + QStringLiteral(".png"));
}
