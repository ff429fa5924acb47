#include "core/io/WholeFile.h"

#include "core/errors/RuntimeError.h"
#include "core/io/RegularFile.h"

#include <QFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

RuntimeError writeError(int error, const QFileDevice& file, const QString& path)
{
    if (file.error() == QFileDevice::ResourceError)
        return RuntimeError(RuntimeError::DiskFull, path);
    if (file.error() == QFileDevice::PermissionsError)
        return RuntimeError(RuntimeError::PermissionDenied, path);
    return RuntimeError(runtimeErrorOfWrite(error), path);
}

// Never blocks: what is not a regular file is refused before its content is asked for.
void openForReading(QFile& file, Links links = Links::Follow)
{
    const int fd = openRegularForReading(file.fileName(), links);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            throw RuntimeError(RuntimeError::FileNotFound, file.fileName());
        if (error == ENODEV || error == ELOOP)
            throw RuntimeError(RuntimeError::PathFileAccessError, file.fileName());
        throw RuntimeError(RuntimeError::PermissionDenied, file.fileName());
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw RuntimeError(RuntimeError::PermissionDenied, file.fileName());
    }
}

} // namespace

int runtimeErrorOfWrite(int error)
{
    if (error == ENOSPC || error == EFBIG || error == EDQUOT)
        return RuntimeError::DiskFull;
    if (error == EACCES || error == EPERM || error == EROFS)
        return RuntimeError::PermissionDenied;
    return RuntimeError::PathFileAccessError;
}

QByteArray readFileWhole(const QString& path)
{
    QFile file(path);
    openForReading(file);
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw RuntimeError(RuntimeError::PathFileAccessError, path);
    return content;
}

QByteArray readFileWhole(const QString& path, qint64 sizeLimit, Links links)
{
    QFile file(path);
    openForReading(file, links);
    if (file.size() > sizeLimit)
        throw RuntimeError(RuntimeError::PathFileAccessError, path);
    // The size the file reports in one buffer of that size, so a long list costs its bytes once;
    // then in pieces, one byte past the limit at most: a file that grows meanwhile, or reports no size
    // (a device), is caught too.
    QByteArray content(qsizetype(std::max<qint64>(0, file.size())), Qt::Uninitialized);
    const qint64 reported = content.isEmpty() ? 0 : file.read(content.data(), content.size());
    content.truncate(qsizetype(std::max<qint64>(0, reported)));
    char piece[64 * 1024];
    while (reported >= 0 && content.size() <= sizeLimit) {
        const qint64 got = file.read(piece, std::min<qint64>(sizeof piece, sizeLimit + 1 - content.size()));
        if (got <= 0)
            break;
        content.append(piece, qsizetype(got));
    }
    if (reported < 0 || file.error() != QFileDevice::NoError || content.size() > sizeLimit)
        throw RuntimeError(RuntimeError::PathFileAccessError, path);
    return content;
}

namespace {

enum class Placement { Replace, KeepExisting };

// The temporary file beside path, then a rename into place; false when KeepExisting finds a file there.
bool placeFileWhole(const QString& path, const QByteArray& data, Durability durability, Placement placement,
                    Readers readers = Readers::AsBefore)
{
    // A short name beside the target: a target whose name is as long as the file system allows must
    // still have room for its temporary file.
    const qsizetype slash = path.lastIndexOf(u'/');
    QTemporaryFile file(path.left(slash + 1) + QStringLiteral(".orv-XXXXXX"));
    errno = 0;
    if (!file.open())
        throw writeError(errno, file, path);
    if (file.write(data) != data.size() || !file.flush())
        throw writeError(errno, file, path); // the temporary file goes with the object
    if (durability == Durability::Synced && ::fsync(file.handle()) != 0)
        throw writeError(errno, file, path);
    // The user's own files (the INI) keep their permissions when replaced; tiles, and new files, are
    // readable by all. Tiles are not asked: that would cost a stat per tile.
    constexpr auto readableByAll =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions old =
        durability == Durability::Synced ? QFile::permissions(path) : QFileDevice::Permissions();
    if (readers == Readers::OwnerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    else
        file.setPermissions(old ? old : readableByAll);
    file.close();
    const QByteArray from = QFile::encodeName(file.fileName());
    const QByteArray to = QFile::encodeName(path);
    if (placement == Placement::Replace) {
        // rename(2) replaces an existing file in one step (QFile::rename never overwrites).
        if (::rename(from.constData(), to.constData()) != 0)
            throw writeError(errno, file, path);
        file.setAutoRemove(false);
        return true;
    }
    // Never over a file that is there, not even one that comes between a check and the rename.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        file.setAutoRemove(false);
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        throw writeError(errno, file, path);
    // A file system without that rename: a hard link fails the same way on a name that is taken,
    // and the temporary name goes with the object.
    if (::link(from.constData(), to.constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    throw writeError(errno, file, path);
}

} // namespace

void writeFileWhole(const QString& path, const QByteArray& data, Durability durability)
{
    placeFileWhole(path, data, durability, Placement::Replace);
}

void writeFileWhole(const QString& path, const QByteArray& data, Durability durability, Readers readers)
{
    placeFileWhole(path, data, durability, Placement::Replace, readers);
}

bool writeFileWholeIfAbsent(const QString& path, const QByteArray& data, Durability durability)
{
    return placeFileWhole(path, data, durability, Placement::KeepExisting);
}
