#include "core/storage/RunRecord.h"

#include <QHashFunctions>
#include <QList>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray recordPrefix = QByteArrayLiteral(".orvanto-writing-");
constexpr int idLength = 16;

bool isId(QByteArrayView text)
{
    if (text.size() != idLength)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QByteArray readWhole(int fd)
{
    QByteArray text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, n);
    }
}

bool writeWhole(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A folder line names a folder below the root, never one above it.
bool isFolderBelowRoot(const QByteArray& line)
{
    if (line.isEmpty() || line.startsWith('/') || line.contains('\0'))
        return false;
    for (const QByteArray& part : line.split('/')) {
        if (part == "..")
            return false;
    }
    return true;
}

// The names removed; -1 when the folder is there but cannot be read.
int removeTemporaryNames(const QByteArray& folder, const QByteArray& id)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTemporaryNameOf(QByteArray::fromRawData(entry->d_name, qsizetype(strlen(entry->d_name))), id) &&
            ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

// One record: when its lock can be taken, its run's names go, then the record.
int removeLeftoversOf(const QByteArray& root, const QByteArray& name)
{
    const QByteArray path = root + name;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) { // its run is still going
        ::close(fd);
        return 0;
    }
    const QByteArray id = name.mid(recordPrefix.size());
    int removed = 0;
    bool whole = true;
    for (const QByteArray& line : readWhole(fd).split('\n')) {
        if (!isFolderBelowRoot(line))
            continue;
        const int count = removeTemporaryNames(root + line + '/', id);
        if (count < 0)
            whole = false;
        else
            removed += count;
    }
    // A folder that could not be looked at keeps the record for a later run.
    if (whole)
        ::unlink(path.constData());
    ::close(fd);
    return removed;
}

} // namespace

bool isTemporaryNameOf(const QByteArray& name, const QByteArray& id)
{
    return name.startsWith(".orv-r") && name.size() > 6 + id.size() + 1 && name.mid(6, id.size()) == id &&
           name.at(6 + id.size()) == '-';
}

RunRecord::RunRecord(QByteArray root) : m_root(std::move(root))
{
    if (!m_root.isEmpty() && !m_root.endsWith('/'))
        m_root += '/';
    const quint64 random = QRandomGenerator::system()->generate64();
    m_id = QByteArray::number(random, 16).rightJustified(idLength, '0');
    m_prefix = ".orv-r" + m_id + '-';
}

RunRecord::~RunRecord()
{
    if (m_fd >= 0) {
        ::unlink((m_root + recordPrefix + m_id).constData());
        ::close(m_fd);
    }
}

bool RunRecord::open()
{
    if (m_fd >= 0)
        return true;
    if (m_failed || m_root.isEmpty())
        return false;
    const QByteArray path = m_root + recordPrefix + m_id;
    // A run that looked for ended runs' records between our create and our lock may have taken the
    // new record for a leftover and removed it: the record counts once the lock is held on the file
    // that bears the name.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_APPEND, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        struct stat opened {
        }, named{};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
            m_fd = fd;
            return true;
        }
        ::close(fd);
    }
    m_failed = true;
    return false;
}

void RunRecord::noteFolders(const QByteArrayList& folders)
{
    std::lock_guard lock(m_mutex);
    QByteArray lines;
    std::vector<size_t> keys;
    for (const QByteArray& folder : folders) {
        if (!folder.startsWith(m_root))
            continue; // outside the root: a kill may leave its names
        QByteArray relative = folder.mid(m_root.size());
        while (relative.endsWith('/'))
            relative.chop(1);
        const size_t key = qHash(relative);
        if (relative.isEmpty() || relative.contains('\n') || m_noted.count(key) != 0)
            continue;
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            continue;
        keys.push_back(key);
        lines += relative + '\n';
    }
    if (lines.isEmpty() || !open())
        return;
    if (writeWhole(m_fd, lines)) {
        m_noted.insert(keys.begin(), keys.end());
        m_unsynced = true;
    }
}

void RunRecord::startWriteback()
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0 && m_unsynced)
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void RunRecord::waitForWriteback()
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0 && m_unsynced) {
        ::sync_file_range(m_fd, 0, 0,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        m_unsynced = false;
    }
}

int removeLeftoversOfEndedRuns(const QByteArray& rootPath)
{
    QByteArray root = rootPath;
    if (!root.endsWith('/'))
        root += '/';
    DIR* dir = ::opendir(root.constData());
    if (!dir)
        return 0;
    QList<QByteArray> records;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(recordPrefix) && isId(QByteArrayView(name).sliced(recordPrefix.size())))
            records.append(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const QByteArray& name : records)
        removed += removeLeftoversOf(root, name);
    return removed;
}

LeftoverSweep::LeftoverSweep(QByteArray root)
    : m_root(std::move(root)), m_thread([root = m_root] { removeLeftoversOfEndedRuns(root); })
{
}

LeftoverSweep::~LeftoverSweep()
{
    m_thread.join();
}
