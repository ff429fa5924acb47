#include "core/storage/TileWriter.h"

#include "core/io/DescriptorBudget.h"
#include "core/io/WholeFile.h"
#include "core/storage/RunRecord.h"
#include "core/storage/TileStore.h"

#include <QFile>
#include <QMetaObject>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio> // renameat2, RENAME_EXCHANGE
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h> // sync_file_range, O_TMPFILE (_GNU_SOURCE, as g++ defines)
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr mode_t tileMode = 0644; // readable by all, as every tile the program writes

// A tile written to a file without a name yet (or, where the file system has no unnamed files, under
// a hidden temporary name), waiting for its sync.
struct WrittenTile {
    StoredTile result;
    int fd = -1;
    QByteArray target;
    QByteArray tempName; // empty for an unnamed file
};

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : path.left(slash + 1);
}

// Makes folder and the missing folders above it, as mkdir -p does. A file in the way is found by
// the open that follows.
bool makeFolderPath(const QByteArray& folder)
{
    QByteArray path = folder;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (::mkdir(path.constData(), 0777) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0 || !makeFolderPath(path.left(slash + 1)))
        return false;
    return ::mkdir(path.constData(), 0777) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const QByteArray& data)
{
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        left -= n;
    }
    return true;
}

QByteArray commandOf(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// Removes what an older version, killed, left in the folder: temporary names ".orv-<pid>-<random>"
// (the names of this version carry a run's id and go by its record). Kept are those of a pid that
// runs this program now; one held by another program was reused.
void removeLeftTemporaries(const QByteArray& folder)
{
    static const QByteArray ownCommand = commandOf(::getpid());
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (!name.startsWith(".orv-"))
            continue;
        const qsizetype dash = name.indexOf('-', 5);
        bool ok = false;
        const qint64 pid = dash > 5 ? name.sliced(5, dash - 5).toLongLong(&ok) : 0;
        if (ok && pid > 0 && ((::kill(pid_t(pid), 0) != 0 && errno == ESRCH) || commandOf(pid) != ownCommand))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

mode_t currentUmask()
{
    // Read, not set: umask(2) would change it for every thread for a moment.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:"))
                return mode_t(strtoul(line.mid(6).trimmed().constData(), nullptr, 8));
        }
    }
    return 0777; // unknown: every file gets its mode set
}

} // namespace

struct TileWriter::Shared {
    TileConverter converter;
    TileWriter* owner = nullptr; // under the mutex: gone once the writer is being destroyed
    bool unnamedFiles = true;    // O_TMPFILE files can be linked through /proc
    bool modeNeedsSetting = true;
    std::unique_ptr<RunRecord> record; // names the folders where this run keeps temporary names

    std::mutex mutex;
    std::mutex fileMaking;                  // held while a worker makes and writes a tile's file
    std::condition_variable writtenArrived; // for the committing thread
    std::condition_variable writtenTaken;   // for workers waiting for room or descriptors
    std::condition_variable allDone;
    std::deque<TileToStore> pngQueue;     // cheap: taken first
    std::deque<TileToStore> convertQueue; // a conversion may take a second
    std::vector<WrittenTile> written;     // waiting for the committing thread
    bool committing = false;              // the committing thread holds a batch
    int workersRunning = 0;
    QList<StoredTile> results;
    std::unordered_set<size_t> foldersLookedAt; // hashes of the folders cleared of left temporaries
    int unfinished = 0;                         // handed in, outcome not yet known
    int untaken = 0;                            // handed in, outcome not yet taken
    qint64 heldBytes = 0;
    bool stopping = false;
    // Workers waiting for work, the one that waited least last: a new tile wakes that one, whose core
    // is likeliest still awake, so a slow stream of tiles keeps to one or two threads.
    struct IdleWorker {
        std::condition_variable wake;
        bool woken = false;
    };
    std::vector<IdleWorker*> idleWorkers;
    // Older tiles replaced in this run, still linked under temporary names (see replaceOlderTile).
    std::deque<QByteArray> replacedFiles;
    static constexpr size_t maxReplacedFiles = 8192;
    int maxWritten = 512; // written files held open for their sync, at most
    static constexpr std::chrono::milliseconds gatherTime{2};
    static constexpr int gatherCount = 64;
    std::vector<std::thread> threads;

    void workerLoop();
    void committerLoop();
    std::optional<WrittenTile> writeTile(TileToStore& tile, StoredTile& result);
    void commit(std::vector<WrittenTile>& batch);
    void linkIntoPlace(WrittenTile& tile);
    bool replaceOlderTile(const QByteArray& temporary, const QByteArray& target);
    bool removeReplacedFiles();
    void clearFolderOnce(const QByteArray& folder);
    void finish(QList<StoredTile> done);
};

TileWriter::TileWriter(TileConverter converter, const QString& tileRoot, int workers, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->converter = std::move(converter);
    m_shared->record = std::make_unique<RunRecord>(QFile::encodeName(tileRoot));
    m_shared->owner = this;
    m_shared->unnamedFiles = ::access("/proc/self/fd", X_OK) == 0;
    m_shared->modeNeedsSetting = (currentUmask() & tileMode) != 0;
    if (workers <= 0)
        workers = std::clamp(int(std::thread::hardware_concurrency()), 2, 8);
    // Each file waiting for its sync holds a descriptor: together they stay within a part of what
    // the open-file limit leaves, beside the sockets.
    const qint64 limit = openFileLimit();
    m_shared->maxWritten = int(limit < 0 ? 512 : std::clamp<qint64>((limit - 1024) / 4, 1, 512));
    m_shared->workersRunning = workers;
    for (int k = 0; k < workers; ++k)
        m_shared->threads.emplace_back([shared = m_shared] { shared->workerLoop(); });
    m_shared->threads.emplace_back([shared = m_shared] { shared->committerLoop(); }); // joined last
}

TileWriter::~TileWriter()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->owner = nullptr;
        for (Shared::IdleWorker* idle : m_shared->idleWorkers)
            idle->wake.notify_one(); // under the lock: a worker that ends takes its own with it
    }
    m_shared->writtenArrived.notify_all();
    for (std::thread& thread : m_shared->threads)
        thread.join();
    m_shared->record.reset(); // every temporary name is gone
}

void TileWriter::submit(TileToStore tile)
{
    Shared::IdleWorker* wake = nullptr; // a busy worker looks at the queues before it waits
    {
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->unfinished;
        ++m_shared->untaken;
        m_shared->heldBytes += tile.data.size();
        (tile.convert ? m_shared->convertQueue : m_shared->pngQueue).push_back(std::move(tile));
        if (!m_shared->idleWorkers.empty()) {
            wake = m_shared->idleWorkers.back();
            m_shared->idleWorkers.pop_back();
            wake->woken = true;
        }
    }
    if (wake)
        wake->wake.notify_one(); // lives as long as its worker, which cannot end before stopping
}

QList<StoredTile> TileWriter::takeResults()
{
    std::lock_guard lock(m_shared->mutex);
    QList<StoredTile> taken;
    taken.swap(m_shared->results);
    m_shared->untaken -= int(taken.size());
    return taken;
}

int TileWriter::pendingCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->untaken;
}

qint64 TileWriter::pendingBytes() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->heldBytes;
}

void TileWriter::waitForAll()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->allDone.wait(lock, [this] { return m_shared->unfinished == 0; });
}

void TileWriter::Shared::workerLoop()
{
    IdleWorker self;
    for (;;) {
        TileToStore tile;
        {
            std::unique_lock lock(mutex);
            while (!stopping && pngQueue.empty() && convertQueue.empty()) {
                self.woken = false;
                idleWorkers.push_back(&self);
                self.wake.wait(lock, [&] { return self.woken || stopping; });
                if (!self.woken)
                    idleWorkers.erase(std::find(idleWorkers.begin(), idleWorkers.end(), &self));
            }
            std::deque<TileToStore>& queue = !pngQueue.empty() ? pngQueue : convertQueue;
            if (queue.empty()) {
                // Stopping, and every tile handed in is written or has its outcome.
                --workersRunning;
                writtenArrived.notify_one();
                return;
            }
            tile = std::move(queue.front());
            queue.pop_front();
        }
        const qint64 bytes = tile.data.size();
        StoredTile result;
        result.ticket = tile.ticket;
        std::optional<WrittenTile> done = writeTile(tile, result);
        if (!done) {
            {
                std::lock_guard lock(mutex);
                heldBytes -= bytes;
            }
            finish({std::move(result)});
            continue;
        }
        {
            std::unique_lock lock(mutex);
            heldBytes -= bytes;
            writtenTaken.wait(lock, [this] { return int(written.size()) < maxWritten; });
            written.push_back(std::move(*done));
        }
        writtenArrived.notify_one();
    }
}

// Takes whatever the workers have written since its last turn and brings it to the disk: while one
// batch is synced the next one gathers, so one journal commit serves many tiles.
void TileWriter::Shared::committerLoop()
{
    for (;;) {
        std::vector<WrittenTile> batch;
        {
            std::unique_lock lock(mutex);
            writtenArrived.wait(lock,
                                [this] { return !written.empty() || (stopping && workersRunning == 0); });
            if (written.empty()) {
                lock.unlock();
                removeReplacedFiles();
                return;
            }
            // A sync costs about as much for one tile as for many: tiles that arrive one by one
            // gather for a moment first.
            writtenArrived.wait_for(lock, gatherTime, [this] {
                return stopping || int(written.size()) >= std::min(gatherCount, maxWritten);
            });
            batch.swap(written);
            committing = true;
        }
        writtenTaken.notify_all();
        commit(batch);
        {
            std::lock_guard lock(mutex);
            committing = false;
        }
        writtenTaken.notify_all();
    }
}

// Checks or converts the tile and writes it to a temporary file in its folder. nullopt when the
// outcome is known already (result holds it).
std::optional<WrittenTile> TileWriter::Shared::writeTile(TileToStore& tile, StoredTile& result)
{
    QByteArray png;
    if (tile.convert) {
        std::optional<QByteArray> converted = converter ? converter(tile.data, &result.log) : std::nullopt;
        if (!converted) {
            result.outcome = StoredTile::Outcome::ConversionFailed;
            return std::nullopt;
        }
        png = std::move(*converted);
    } else {
        if (!isWholePng(tile.data)) {
            result.outcome = StoredTile::Outcome::NotWhole;
            return std::nullopt;
        }
        png = tile.data;
    }

    // One writer at a time makes files: ext4 finds new inodes under locks that several threads at
    // once spend most of their time contending for, while checks and conversions run side by side.
    std::lock_guard files(fileMaking);
    WrittenTile out;
    out.target = QFile::encodeName(tile.file);
    const QByteArray folder = folderOf(out.target);
    clearFolderOnce(folder);
    const auto open = [&] {
        int fd = -1;
        if (unnamedFiles)
            fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, tileMode);
        if (fd < 0 && (!unnamedFiles || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            record->noteFolders({folder});
            QByteArray name = folder + record->temporaryPrefix() + "XXXXXX";
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0)
                out.tempName = name;
        }
        return fd;
    };
    int fd = open();
    if (fd < 0 && errno == ENOENT && tile.makeFolder && makeFolderPath(folder))
        fd = open();
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        // The written files hold descriptors until their sync: once they are given back, once more.
        {
            std::unique_lock lock(mutex);
            writtenTaken.wait(lock, [this] { return written.empty() && !committing; });
        }
        fd = open();
    }
    const auto failed = [&](int error) {
        if (fd >= 0) {
            ::close(fd);
            if (!out.tempName.isEmpty())
                ::unlink(out.tempName.constData());
        }
        if (error == ENOENT || error == ENOTDIR) {
            result.outcome = StoredTile::Outcome::FolderMissing;
            result.data = std::move(tile.data);
        } else {
            result.outcome = StoredTile::Outcome::WriteFailed;
            result.error = runtimeErrorOfWrite(error);
        }
        return std::nullopt;
    };
    if (fd < 0)
        return failed(errno);
    if ((modeNeedsSetting || !out.tempName.isEmpty()) && ::fchmod(fd, tileMode) != 0)
        return failed(errno);
    if (!writeAll(fd, png)) {
        int error = errno ? errno : EIO;
        // The older tiles kept until the writer ends may be what fills the disk: without them, once more.
        if ((error == ENOSPC || error == EDQUOT) && removeReplacedFiles()) {
            const bool rewritten =
                ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, png);
            error = rewritten ? 0 : (errno ? errno : EIO);
        }
        if (error != 0)
            return failed(error);
    }
    if (tile.modified) {
        // Set before the sync and the name, so the tile never has another time. Should it fail, the
        // tile keeps the time of its writing, as one without Last-Modified does.
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(*tile.modified), 0}};
        ::futimens(fd, times);
    }
    keepValidity(fd, tile.validity);
    // Writeback starts now, so the sync of the batch finds most of it done.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    out.fd = fd;
    out.result = std::move(result);
    out.result.outcome = StoredTile::Outcome::Stored;
    return out;
}

// The first write into a folder removes the temporary names an older version left there.
void TileWriter::Shared::clearFolderOnce(const QByteArray& folder)
{
    const size_t key = qHash(folder);
    {
        std::lock_guard lock(mutex);
        if (foldersLookedAt.size() > 1000000)
            foldersLookedAt.clear();
        if (!foldersLookedAt.insert(key).second)
            return;
    }
    removeLeftTemporaries(folder);
}

// Brings the batch's files to the disk, then gives each its tile's name. Their writeback began as
// each was written: each file's data is waited for, and one sync of the newest file then empties the
// drive's write cache for all of them and commits the file system's journal, which holds the sizes
// and blocks of the others too. A sync per file would empty the cache once per tile and, on ext4
// without a journal, makes every later new file cost a scan over the inodes freed recently. Measured
// beside this (nginx, 5000 tiles, N = 8): a sync per file 6,120 tiles/s against 13,514, with 1.5 times
// the system time; one syncfs per batch 12,048 against 16,892, and it writes back every dirty file of
// the file system, other programs' too. The fdatasync calls take under 1 % of the CPU here (perf);
// the system time is the writeback itself (block allocation and I/O, about 17 %), which no way of
// syncing saves.
void TileWriter::Shared::commit(std::vector<WrittenTile>& batch)
{
    constexpr unsigned waitForData =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    const auto fail = [](WrittenTile& tile, int error) {
        tile.result.outcome = StoredTile::Outcome::WriteFailed;
        tile.result.error = runtimeErrorOfWrite(error);
    };
    // The record's lines since the last batch (see linkIntoPlace) reach the disk with this one.
    record->startWriteback();
    WrittenTile* newest = nullptr;
    for (WrittenTile& tile : batch) {
        if (::sync_file_range(tile.fd, 0, 0, waitForData) != 0)
            fail(tile, errno);
        else
            newest = &tile;
    }
    record->waitForWriteback();
    if (newest && ::fdatasync(newest->fd) != 0) {
        // The cache did not reach the disk: none of the batch is known to be there.
        const int error = errno;
        for (WrittenTile& tile : batch) {
            if (tile.result.outcome == StoredTile::Outcome::Stored)
                fail(tile, error);
        }
    }
    QList<StoredTile> outcomes;
    outcomes.reserve(qsizetype(batch.size()));
    for (WrittenTile& tile : batch) {
        if (tile.result.outcome == StoredTile::Outcome::Stored) {
            linkIntoPlace(tile);
        } else {
            ::close(tile.fd);
            if (!tile.tempName.isEmpty())
                ::unlink(tile.tempName.constData());
        }
        outcomes.append(std::move(tile.result));
    }
    batch.clear();
    finish(std::move(outcomes));
}

// Gives a synced file the tile's name, replacing an older tile in one step.
void TileWriter::Shared::linkIntoPlace(WrittenTile& tile)
{
    int error = 0;
    if (!tile.tempName.isEmpty()) {
        if (!replaceOlderTile(tile.tempName, tile.target)) {
            error = errno;
            ::unlink(tile.tempName.constData());
        }
    } else {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(tile.fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, tile.target.constData(), AT_SYMLINK_FOLLOW) != 0) {
            error = errno;
            if (error == EEXIST) {
                // An older tile is there: linked under a temporary name, then renamed over it.
                error = 0;
                // In the record before the name exists: a kill leaves nothing a later run misses.
                // Written back with the next batch: a power cut may miss the last batch's names.
                record->noteFolders({folderOf(tile.target)});
                const QByteArray name = folderOf(tile.target) + record->temporaryPrefix() +
                                        QByteArray::number(QRandomGenerator::global()->generate64(), 36);
                if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) != 0)
                    error = errno;
                else if (!replaceOlderTile(name, tile.target)) {
                    error = errno;
                    ::unlink(name.constData());
                }
            }
        }
    }
    ::close(tile.fd);
    if (error != 0) {
        tile.result.outcome = StoredTile::Outcome::WriteFailed;
        tile.result.error = runtimeErrorOfWrite(error);
    }
}

// Renames temporary over target. An older tile there is not freed yet: exchanged with the new one,
// it stays under the temporary name until the writer ends (or the disk is full). Freeing it at once
// would lose nothing a power cut needs: the new tile is synced before this rename; a journalling file
// system commits the rename and the free in one transaction and reuses no block freed before that
// commit, so the name finds the old tile or the new one; without a journal nothing is ordered, kept
// or not. It is kept for speed: freeing costs a discard per tile on a disk mounted with discard, and
// on ext4 without a journal every new file a scan over the inodes freed lately. With a build that
// freed at once beside it, a refresh of 5000 tiles (bench, refresh) ran at 6,640 tiles/s against
// 15,337 (0.60 and 1.21 of the fill) with 1.18 s of system time to exit against 0.75, in the same
// wall time to exit. Readers that hold the older tile open keep reading it whole either way.
bool TileWriter::Shared::replaceOlderTile(const QByteArray& temporary, const QByteArray& target)
{
    struct stat older;
    if (::lstat(target.constData(), &older) == 0 && !S_ISDIR(older.st_mode) &&
        ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        QByteArray oldest;
        {
            std::lock_guard lock(mutex);
            replacedFiles.push_back(temporary);
            if (replacedFiles.size() > maxReplacedFiles) {
                oldest = std::move(replacedFiles.front());
                replacedFiles.pop_front();
            }
        }
        if (!oldest.isEmpty())
            ::unlink(oldest.constData());
        return true;
    }
    return ::rename(temporary.constData(), target.constData()) == 0;
}

// Frees the older tiles kept so far; false when there were none.
bool TileWriter::Shared::removeReplacedFiles()
{
    std::deque<QByteArray> files;
    {
        std::lock_guard lock(mutex);
        files.swap(replacedFiles);
    }
    for (const QByteArray& file : files)
        ::unlink(file.constData());
    return !files.empty();
}

void TileWriter::Shared::finish(QList<StoredTile> done)
{
    std::lock_guard lock(mutex);
    const bool announce = results.isEmpty() && owner;
    unfinished -= int(done.size());
    results.append(std::move(done));
    if (unfinished == 0)
        allDone.notify_all();
    if (announce)
        QMetaObject::invokeMethod(owner, &TileWriter::resultsReady, Qt::QueuedConnection);
}
