#pragma once

#include "core/geo/TileArea.h"

#include <QSet>
#include <QString>

// Which tiles of one map type are stored in a tile tree (targetDir/mapType/zoom/x/y.png). A column
// folder is read once and kept while the tiles asked about stay in it, so a walk column by column
// costs one directory read per column, not one look-up per tile.
class TilePresence final {
public:
    TilePresence(const QString& targetDir, const QString& mapType);

    bool isStored(const TileNumber& tile);

private:
    QString m_targetDir; // ends with "/"
    QString m_mapType;
    bool m_haveColumn = false;
    int m_zoom = 0;
    quint32 m_x = 0;
    QSet<QString> m_names; // the file names in that column
};
