/*
 * Answers which tiles are stored from sorted lists of numbers held in memory, so lookups are
 * binary searches. A query first consults the zoom's list of columns, then the column's list of y
 * numbers, and reads either folder from disk if it is not cached yet. Queries therefore change the
 * cache, and no lock guards it. refresh() revisits only folders already cached, while an index
 * built from a list of tiles never touches the disk.
 */
#include "core/tiles/TileIndex.h"

#include "core/geo/TileArea.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// A folder changed less than this before it was read may change again within the same time stamp.
constexpr qint64 recentNs = 2'000'000'000;

// Wall-clock time, because it is compared with the modification times of folders.
qint64 nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Modification time of a folder in nanoseconds; -1 when there is none, -2 when it is no folder.
qint64 folderTime(const QByteArray& path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return -1;
    if (!S_ISDIR(info.st_mode))
        return -2;
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// A name as the tree writes numbers: decimal digits without a leading zero, then suffix.
bool readNumber(const char* name, const char* suffix, quint32* number)
{
    const size_t length = std::strlen(name);
    const size_t suffixLength = std::strlen(suffix);
    // Refuses a bare suffix, and more than ten digits, which cannot fit in 32 bits. "17.png" has
    // length 6 and suffix length 4, leaving two digits.
    if (length <= suffixLength || length - suffixLength > 10 ||
        std::strcmp(name + length - suffixLength, suffix) != 0)
        return false;
    const size_t digits = length - suffixLength;
    // The paths are rebuilt from the number, so "007" would be looked up as "7"; a single "0" is
    // valid.
    if (digits > 1 && name[0] == '0')
        return false;
    quint64 value = 0;
    for (size_t k = 0; k < digits; ++k) {
        if (name[k] < '0' || name[k] > '9')
            return false;
        value = value * 10 + quint64(name[k] - '0');
    }
    // Ten digits reach 9999999999, beyond the 32-bit limit of 4294967295.
    if (value > 0xffffffffu)
        return false;
    *number = quint32(value);
    return true;
}

// Lets column() return a reference even when there is nothing to refer to.
const std::vector<quint32> noNumbers;

} // namespace

TileIndex::TileIndex(const QString& mapTypeDir) : m_dir(mapTypeDir)
{
    // zoomPath() adds its own separator; a lone "/" is kept.
    while (m_dir.endsWith(u'/') && m_dir.size() > 1)
        m_dir.chop(1);
}

TileIndex::TileIndex(const QList<TileNumber>& tiles) : m_fixed(true)
{
    for (const TileNumber& tile : tiles) {
        Zoom& level = m_zooms[tile.zoom];
        level.loaded = true;
        level.columns.numbers.push_back(tile.x);
        level.tiles[tile.x].numbers.push_back(tile.y);
    }
    // The lists were filled in input order, and a column's x once per tile. Tiles (3,5) and (3,7)
    // give columns 3, 3; left so, countPresent() would visit column 3 twice and count 4 tiles
    // instead of 2.
    for (Zoom& level : m_zooms) {
        for (std::vector<quint32>* numbers : {&level.columns.numbers}) {
            std::sort(numbers->begin(), numbers->end());
            numbers->erase(std::unique(numbers->begin(), numbers->end()), numbers->end());
        }
        for (Folder& column : level.tiles) {
            std::sort(column.numbers.begin(), column.numbers.end());
            column.numbers.erase(std::unique(column.numbers.begin(), column.numbers.end()),
                                 column.numbers.end());
        }
    }
}

QString TileIndex::zoomPath(int zoom) const
{
    return m_dir + u'/' + QString::number(zoom);
}

QString TileIndex::columnPath(int zoom, quint32 x) const
{
    return zoomPath(zoom) + u'/' + QString::number(x);
}

void TileIndex::readFolder(const QString& path, const char* suffix, Folder& folder)
{
    const QByteArray encoded = QFile::encodeName(path);
    const bool wasUnreadable = folder.unreadable;
    folder.numbers.clear();
    folder.unreadable = false;
    // Taken before the listing: a change made while reading then leaves the folder with a newer
    // time than the stored one, and the next refresh reads it again.
    folder.modified = folderTime(encoded);
    folder.recent = false;
    if (folder.modified == -1) {
        // missing: nothing stored there yet
    } else if (DIR* dir = folder.modified >= 0 ? ::opendir(encoded.constData()) : nullptr) {
        while (const dirent* entry = ::readdir(dir)) {
            quint32 number = 0;
            if (readNumber(entry->d_name, suffix, &number))
                folder.numbers.push_back(number);
        }
        ::closedir(dir);
        std::sort(folder.numbers.begin(), folder.numbers.end());
        folder.recent = nowNs() - folder.modified < recentNs;
    } else {
        folder.unreadable = true;
    }
    // Adds 1, 0 or -1, so a folder that stays unreadable over several reads is counted once.
    m_unreadable += int(folder.unreadable) - int(wasUnreadable);
}

bool TileIndex::refreshFolder(const QString& path, const char* suffix, Folder& folder)
{
    // The usual case costs one stat. Recent and unreadable folders are read whatever their time
    // says.
    if (!folder.recent && !folder.unreadable && folderTime(QFile::encodeName(path)) == folder.modified)
        return false;
    const qint64 before = folder.modified;
    // readFolder() overwrites both values, so they are saved first. A recent folder read again
    // with the same time and names then counts as unchanged.
    const std::vector<quint32> numbersBefore = folder.numbers;
    readFolder(path, suffix, folder);
    // A tile written anew changes the folder's time but not its names.
    return folder.modified != before || folder.numbers != numbersBefore || folder.unreadable;
}

TileIndex::Zoom& TileIndex::zoomLevel(int zoom)
{
    Zoom& level = m_zooms[zoom];
    if (!level.loaded && !m_fixed) {
        readFolder(zoomPath(zoom), "", level.columns);
        level.loaded = true;
    }
    return level;
}

bool TileIndex::hasColumn(Zoom& level, quint32 x) const
{
    return std::binary_search(level.columns.numbers.begin(), level.columns.numbers.end(), x);
}

// Callers pass only an x found in the zoom's column list, so no entries are cached for columns
// that do not exist.
TileIndex::Folder& TileIndex::columnFolder(int zoom, quint32 x)
{
    Zoom& level = zoomLevel(zoom);
    auto found = level.tiles.find(x);
    if (found == level.tiles.end()) {
        found = level.tiles.insert(x, Folder{});
        if (!m_fixed)
            readFolder(columnPath(zoom, x), ".png", found.value());
    }
    return found.value();
}

// The reference points into the cache: a later query may move the entry and refresh() may refill
// it, so use it before either.
const std::vector<quint32>& TileIndex::column(int zoom, quint32 x)
{
    if (zoom < 0 || zoom > maxTileZoom)
        return noNumbers;
    Zoom& level = zoomLevel(zoom);
    if (!hasColumn(level, x))
        return noNumbers;
    return columnFolder(zoom, x).numbers;
}

bool TileIndex::contains(int zoom, quint32 x, quint32 y)
{
    const std::vector<quint32>& ys = column(zoom, x);
    return std::binary_search(ys.begin(), ys.end(), y);
}

quint64 TileIndex::countPresent(const TileRange& range)
{
    if (range.zoom < 0 || range.zoom > maxTileZoom)
        return 0;
    // Only the columns that exist are visited, however wide the range.
    const std::vector<quint32>& xs = zoomLevel(range.zoom).columns.numbers;
    quint64 count = 0;
    // Loading columns inserts into the zoom's tiles, not its column list, so xs and the iterator
    // stay valid.
    for (auto x = std::lower_bound(xs.begin(), xs.end(), range.xMin); x != xs.end() && *x <= range.xMax;
         ++x) {
        const std::vector<quint32>& ys = columnFolder(range.zoom, *x).numbers;
        // Both ends count: y numbers 3, 4, 9 with the range 4 to 9 give 2.
        count += quint64(std::upper_bound(ys.begin(), ys.end(), range.yMax) -
                         std::lower_bound(ys.begin(), ys.end(), range.yMin));
    }
    return count;
}

int TileIndex::nearestLowerZoom(int zoom, quint32 x, quint32 y)
{
    // Starts no higher than maxTileZoom. Each zoom down halves the numbers: x 537 at zoom 10 lies
    // in column 537 >> 2 = 134 at zoom 8.
    for (int lower = std::min(zoom, maxTileZoom + 1) - 1; lower >= 0; --lower) {
        const int shift = zoom - lower;
        if (contains(lower, x >> shift, y >> shift))
            return lower;
    }
    return -1;
}

bool TileIndex::refresh(QList<ColumnNumber>* changedColumns)
{
    // A fixed index has no directory; reading folders for it would replace the given numbers.
    if (m_fixed)
        return false;
    bool changed = false;
    for (auto level = m_zooms.begin(); level != m_zooms.end(); ++level) {
        if (!level->loaded)
            continue;
        const int zoom = level.key();
        changed |= refreshFolder(zoomPath(zoom), "", level->columns);
        // A column whose folder vanished keeps its entry, emptied, so its return is noticed here.
        // A new column not yet asked about shows only through the zoom's list and is not added to
        // changedColumns.
        for (auto column = level->tiles.begin(); column != level->tiles.end(); ++column) {
            if (refreshFolder(columnPath(zoom, column.key()), ".png", column.value())) {
                changed = true;
                if (changedColumns)
                    changedColumns->append({zoom, column.key()});
            }
        }
    }
    return changed;
}
