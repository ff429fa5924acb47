/*
 * Walks a tile tree through directory descriptors, opening each level relative to its parent, and
 * hands each selected tile to a callback. walk() goes down through walkZoom() and walkColumn(),
 * which list the numbered entries in order and ask the selection what to take. A false from the
 * callback passes up through the levels and ends the walk, while an unreadable subfolder is
 * reported and skipped. The column descriptor is open only until its column is done, so
 * readTileFile() has to use it during the callback.
 */
#include "core/storage/TileTree.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

TileSelection::TileSelection(std::optional<ZoomRange> zooms, std::optional<GeoBox> box)
{
    // The range must lie within 0 to maxTileZoom, as each zoom indexes m_ranges directly. Zooms
    // outside it keep an empty list, which takesZoom() reads as not taken.
    const ZoomRange taken = zooms.value_or(ZoomRange{0, maxTileZoom});
    for (int zoom = taken.min; zoom <= taken.max; ++zoom) {
        if (box) {
            m_ranges[zoom] = tileRangesInBox(*box, zoom);
        } else {
            // At zoom 3 this is (1 << 3) - 1 = 7, so x and y both run from 0 to 7.
            const quint32 last = quint32((quint64(1) << zoom) - 1);
            m_ranges[zoom] = {TileRange{zoom, 0, last, 0, last}};
        }
    }
}

bool TileSelection::takesColumn(int zoom, quint32 x) const
{
    // takesZoom() comes first because it also keeps the index within the array.
    return takesZoom(zoom) && std::any_of(m_ranges[zoom].cbegin(), m_ranges[zoom].cend(),
                                          [x](const TileRange& r) { return x >= r.xMin && x <= r.xMax; });
}

bool TileSelection::takes(int zoom, quint32 x, quint32 y) const
{
    return takesZoom(zoom) &&
           std::any_of(m_ranges[zoom].cbegin(), m_ranges[zoom].cend(), [=](const TileRange& r) {
               return x >= r.xMin && x <= r.xMax && y >= r.yMin && y <= r.yMax;
           });
}

std::optional<quint32> treeNumber(std::string_view name, quint64 limit)
{
    // Ten digits are enough for any quint32 and cannot overflow the quint64 below. Refusing "07"
    // leaves each number a single spelling, so the walk can rebuild an entry's name from its
    // number.
    if (name.empty() || name.size() > 10 || (name.size() > 1 && name.front() == '0'))
        return std::nullopt;
    quint64 value = 0;
    for (const char c : name) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    if (value >= limit)
        return std::nullopt;
    return quint32(value);
}

namespace {

QString reasonOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("keine Berechtigung");
    case ENOENT:
        return QStringLiteral("nicht mehr vorhanden");
    case ELOOP:
        return QStringLiteral("symbolische Verknüpfung");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("zu viele offene Dateien");
    default:
        return QStringLiteral("nicht lesbar (Fehler %1)").arg(error);
    }
}

enum class EntryKind { Folder, File, Other };

EntryKind kindOf(int dirFd, const dirent* entry)
{
    switch (entry->d_type) {
    case DT_DIR:
        return EntryKind::Folder;
    case DT_REG:
        return EntryKind::File;
    case DT_UNKNOWN: { // file systems that do not fill in the type
        struct stat status;
        // Without following links, a link to a folder counts as Other here, just as it does when
        // the file system fills in the type.
        if (::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::Other;
        if (S_ISDIR(status.st_mode))
            return EntryKind::Folder;
        return S_ISREG(status.st_mode) ? EntryKind::File : EntryKind::Other;
    }
    default:
        return EntryKind::Other;
    }
}

// An open folder of the tree; closes itself.
class Folder final {
public:
    Folder(int parentFd, const char* name)
    {
        // Only the root may be reached through a symbolic link; O_NOFOLLOW refuses one at the
        // levels below.
        const int fd = ::openat(parentFd, name,
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC | (parentFd == AT_FDCWD ? 0 : O_NOFOLLOW));
        m_error = errno;
        if (fd >= 0) {
            // On success the stream owns fd, and closedir() closes both. On failure fd is still
            // ours, and the error is saved before close() can change errno.
            m_dir = ::fdopendir(fd);
            if (!m_dir) {
                m_error = errno;
                ::close(fd);
            }
        }
    }
    ~Folder()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    // A copy would close the same stream a second time.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool isOpen() const { return m_dir != nullptr; }
    int error() const { return m_error; }
    // Needs an open folder; the descriptor still belongs to the stream and must not be closed by
    // the caller.
    int fd() const { return ::dirfd(m_dir); }

    // The numbers of the entries of that kind whose names number() accepts, in ascending order;
    // every other entry is counted in *passedOver.
    template <typename Number> std::vector<quint32> numbers(EntryKind kind, Number number, qint64* passedOver)
    {
        std::vector<quint32> found;
        // This reads the stream to its end without rewinding, so a second call on the same Folder
        // would find nothing.
        while (const dirent* entry = ::readdir(m_dir)) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            // The name is tested before the kind, which spares names that do not fit an fstatat()
            // call where the type is unknown.
            const std::optional<quint32> value = number(name);
            if (value && kindOf(fd(), entry) == kind)
                found.push_back(*value);
            else
                ++*passedOver;
        }
        // readdir() promises no order; the ascending walk rests on this sort.
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    DIR* m_dir = nullptr;
    int m_error = 0;
};

quint64 tilesPerSide(int zoom)
{
    return quint64(1) << zoom;
}

} // namespace

bool TileTreeWalk::walk(const Visit& visit, const Unreadable& unreadable)
{
    Folder root(AT_FDCWD, QFile::encodeName(m_dir).constData());
    if (!root.isOpen()) {
        // An entry found while walking and then gone is "nicht mehr vorhanden"; the root was never seen.
        m_error =
            root.error() == ENOENT
                ? QStringLiteral("Der Ordner %1 existiert nicht").arg(m_dir)
                : QStringLiteral("Der Ordner %1 ist nicht lesbar: %2").arg(m_dir, reasonOf(root.error()));
        return false;
    }
    // The limit is exclusive, hence the + 1 to let maxTileZoom itself through.
    const auto zoomNumber = [](std::string_view name) { return treeNumber(name, maxTileZoom + 1); };
    for (const quint32 zoom : root.numbers(EntryKind::Folder, zoomNumber, &m_passedOver)) {
        if (m_selection.takesZoom(int(zoom)) && !walkZoom(root.fd(), int(zoom), visit, unreadable))
            return false;
    }
    return true;
}

bool TileTreeWalk::walkZoom(int rootFd, int zoom, const Visit& visit, const Unreadable& unreadable)
{
    const QByteArray name = QByteArray::number(zoom);
    Folder folder(rootFd, name.constData());
    if (!folder.isOpen()) {
        if (unreadable)
            unreadable(m_dir + u'/' + QString::fromLatin1(name), reasonOf(folder.error()));
        // True lets the walk go on with the next zoom; false is kept for a stop asked for by
        // visit.
        return true;
    }
    const quint64 side = tilesPerSide(zoom);
    const auto columnNumber = [side](std::string_view entry) { return treeNumber(entry, side); };
    for (const quint32 x : folder.numbers(EntryKind::Folder, columnNumber, &m_passedOver)) {
        if (m_selection.takesColumn(zoom, x) && !walkColumn(folder.fd(), zoom, x, visit, unreadable))
            return false;
    }
    return true;
}

bool TileTreeWalk::walkColumn(int zoomFd, int zoom, quint32 x, const Visit& visit,
                              const Unreadable& unreadable)
{
    const QByteArray name = QByteArray::number(x);
    Folder folder(zoomFd, name.constData());
    if (!folder.isOpen()) {
        // Row 0 only serves to build a path whose last part is then cut off: DIR/5/17/0.png
        // becomes DIR/5/17.
        if (unreadable)
            unreadable(tilePath(TreeTile{zoom, x, 0}).section(u'/', 0, -2), reasonOf(folder.error()));
        return true;
    }
    const quint64 side = tilesPerSide(zoom);
    const auto rowNumber = [side](std::string_view entry) -> std::optional<quint32> {
        constexpr std::string_view extension = ".png";
        if (!entry.ends_with(extension))
            return std::nullopt;
        return treeNumber(entry.substr(0, entry.size() - extension.size()), side);
    };
    // The longest name is ten digits, ".png" and the closing zero, 15 bytes in all.
    char fileName[16];
    for (const quint32 y : folder.numbers(EntryKind::File, rowNumber, &m_passedOver)) {
        if (!m_selection.takes(zoom, x, y))
            continue;
        std::snprintf(fileName, sizeof fileName, "%u.png", y);
        // fileName is overwritten for the next tile, so a visitor that needs it later has to copy
        // it.
        if (!visit(TreeTile{zoom, x, y}, folder.fd(), fileName))
            return false;
    }
    return true;
}

QString TileTreeWalk::tilePath(const TreeTile& tile) const
{
    return QStringLiteral("%1/%2/%3/%4.png").arg(m_dir).arg(tile.zoom).arg(tile.x).arg(tile.y);
}

QByteArray readTileFile(int columnFd, const char* fileName, QByteArray& buffer, qsizetype sizeLimit,
                        QString* error)
{
    const int fd = ::openat(columnFd, fileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = reasonOf(errno);
        return {};
    }
    constexpr qsizetype firstSize = 256 * 1024; // most tiles fit
    if (buffer.size() < firstSize)
        buffer.resize(firstSize);
    qsizetype used = 0;
    for (;;) {
        if (used == buffer.size()) {
            if (used > sizeLimit) {
                ::close(fd);
                *error = QStringLiteral("größer als %1 MiB").arg(sizeLimit >> 20);
                return {};
            }
            // The one byte beyond the limit tells a file that just fits from one that is too
            // large. With a limit of 1 MiB the buffer grows from 256 KiB to 512 KiB, 1 MiB and
            // then 1 MiB + 1: a file of exactly 1 MiB leaves that last byte unread and passes, a
            // larger one fills it and is refused on the next turn.
            buffer.resize(std::min(buffer.size() * 2, sizeLimit + 1));
        }
        const qsizetype wanted = buffer.size() - used;
        const ssize_t n = ::read(fd, buffer.data() + used, size_t(wanted));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = reasonOf(errno);
            ::close(fd);
            return {};
        }
        used += n;
        // A regular file gives less than asked for only at its end: no second read to find it.
        if (n < wanted)
            break;
    }
    ::close(fd);
    // The result points into buffer without copying, so it holds only until buffer is next changed
    // or destroyed; a caller that keeps the bytes must make a deep copy. An empty file also gives
    // an empty result, with *error left as it was.
    return QByteArray::fromRawData(buffer.constData(), used);
}
