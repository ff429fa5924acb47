/*
 * Builds a tile's folder path and writes files whole or not at all, reporting failures as a
 * RuntimeError that tells a full disk from missing rights.
 */
#include "transfer/TileStore.h"

#include "app/RuntimeError.h"

#include <QSaveFile>
#include <cerrno>

QString TileDir(const QString& targetDir, const TileJob& job)
{
    // targetDir must end with "/", as none is added after it.
    return targetDir + job.MapType + u'/' + job.Zoom + u'/' + job.TileX + u'/';
}

namespace {
RuntimeError writeError(const QSaveFile& file, const QString& path)
{
    // Reads errno, so it has to be called right after the failure, before another call can change
    // it.
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)
        return RuntimeError(RuntimeError::DiskFull, path);
    if (file.error() == QFileDevice::PermissionsError || errno == EACCES || errno == EROFS)
        return RuntimeError(RuntimeError::PermissionDenied, path);
    return RuntimeError(RuntimeError::PathFileAccessError, path);
}
} // namespace

void WriteFileWhole(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    // Cleared so that an old value cannot be mistaken for the cause of a failure here.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        throw writeError(file, path);
    // QSaveFile::commit() ignores a failure of its last flush and would keep a cut file: flush here.
    if (file.write(data) != data.size() || !file.flush()) {
        // Built before cancelWriting(), which may change errno.
        const RuntimeError error = writeError(file, path);
        file.cancelWriting();
        throw error;
    }
    if (!file.commit())
        throw writeError(file, path);
}
