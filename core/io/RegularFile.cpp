/*
 * Tells regular files from everything else at a path. standingAt judges the name alone, and
 * notRegularNotice words its answer for the user. openRegularForReading does not build on that
 * answer: it opens first and checks the descriptor, so a name that changes in between makes no
 * difference.
 */
#include "core/io/RegularFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Standing standingAt(const QString& path, Links links)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat own = {};
    // Every failure counts as Missing, a folder that may not be searched included.
    if (::lstat(name.constData(), &own) != 0)
        return Standing::Missing;
    if (S_ISLNK(own.st_mode)) {
        if (links == Links::Refuse)
            return Standing::Link;
        struct stat target = {};
        if (::stat(name.constData(), &target) != 0)
            return Standing::NotRegular; // dangling or looping
        return S_ISREG(target.st_mode) ? Standing::Regular : Standing::NotRegular;
    }
    return S_ISREG(own.st_mode) ? Standing::Regular : Standing::NotRegular;
}

QString notRegularNotice(const QString& path, Links links)
{
    switch (standingAt(path, links)) {
    case Standing::Missing:
    case Standing::Regular:
        return {};
    case Standing::Link:
        return QStringLiteral("\"%1\" ist ein symbolischer Link und wird nicht gelesen.")
            .arg(QDir::toNativeSeparators(path));
    case Standing::NotRegular:
        break;
    }
    return QStringLiteral("\"%1\" ist keine gewöhnliche Datei (ein Ordner, eine Pipe, ein Gerät oder ein "
                          "Link ins Leere) und wird nicht gelesen.")
        .arg(QDir::toNativeSeparators(path));
}

int openRegularForReading(const QString& path, Links links)
{
    // With O_NONBLOCK a FIFO without a writer opens at once instead of waiting; the flag is taken
    // off again once the file proves regular.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        return -1;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = ENODEV;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}
