#include "core/transfer/TileStore.h"

#include "core/text/RuntimeError.h"

#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>

QString TileDir(const QString& targetDir, const TileJob& job)
{
    return targetDir + job.MapType + u'/' + job.Zoom + u'/' + job.TileX + u'/';
}

namespace {
RuntimeError writeError(const QFileDevice& file, const QString& path)
{
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)
        return RuntimeError(RuntimeError::DiskFull, path);
    if (file.error() == QFileDevice::PermissionsError || errno == EACCES || errno == EROFS)
        return RuntimeError(RuntimeError::PermissionDenied, path);
    return RuntimeError(RuntimeError::PathFileAccessError, path);
}
} // namespace

// A tile is written to a temporary file beside it and renamed over the old one, so readers see the old
// file or the new one whole. Unlike QSaveFile it does not force the data to disk before the rename:
// that sync costs about a millisecond per tile on a journalling file system and stalls every transfer
// of the event loop meanwhile, and a tile lost to a power cut is simply fetched again.
void WriteFileWhole(const QString& path, const QByteArray& data)
{
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    errno = 0;
    if (!file.open())
        throw writeError(file, path);
    if (file.write(data) != data.size() || !file.flush())
        throw writeError(file, path); // the temporary file is removed with the object
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    file.close();
    // rename(2) replaces an existing tile in one step (QFile::rename never overwrites).
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw writeError(file, path); // errno tells why
    file.setAutoRemove(false);
}
