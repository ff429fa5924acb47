/*
 * Answers from a remembered listing of one column folder, so a file added or removed there goes
 * unnoticed until a tile of another column is asked about.
 */
#include "core/storage/TilePresence.h"

#include <QDir>

TilePresence::TilePresence(const QString& targetDir, const QString& mapType)
    : m_targetDir(targetDir.endsWith(u'/') ? targetDir : targetDir + u'/'), m_mapType(mapType)
{
}

bool TilePresence::isStored(const TileNumber& tile)
{
    if (!m_haveColumn || tile.zoom != m_zoom || tile.x != m_x) {
        const QString column =
            m_targetDir + m_mapType + u'/' + QString::number(tile.zoom) + u'/' + QString::number(tile.x);
        // A missing folder lists as empty, so its tiles count as not stored.
        const QStringList names = QDir(column).entryList(QDir::Files);
        m_names = QSet<QString>(names.cbegin(), names.cend());
        m_haveColumn = true;
        m_zoom = tile.zoom;
        m_x = tile.x;
    }
    return m_names.contains(QString::number(tile.y) + QStringLiteral(".png"));
}
