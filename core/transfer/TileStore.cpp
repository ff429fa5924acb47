#include "core/transfer/TileStore.h"

QString TileDir(const QString& targetDir, const TileJob& job)
{
    return targetDir + job.MapType + u'/' + job.Zoom + u'/' + job.TileX + u'/';
}
