#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

// A run's record in a tile root: the file ".orvanto-writing-<id>", <id> 16 random hex digits, held
// with a file lock (flock) for the run's lifetime. It lists, one per line and relative to the root,
// each folder where the run may keep a temporary name; a line is written before the first such name
// is made there. Temporary names are ".orv-r<id>-<more>", so they say whose they are without a pid
// that another process may hold later.
//
// A later run takes the lock of each record it finds; one it gets belongs to a run that has ended
// (the lock goes with its last descriptor, also when the process is killed). It removes that run's
// temporary names in the folders listed, never another name, then the record.
class RunRecord final {
public:
    // root: the tile root, ending in '/'. Nothing is made there until the first folder is noted.
    explicit RunRecord(QByteArray root);
    // Removes the record: every temporary name of the run must be gone by then.
    ~RunRecord();
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // ".orv-r<id>-": the start of every temporary name of this run.
    const QByteArray& temporaryPrefix() const { return m_prefix; }

    // Notes the folders not listed yet, with one write, before temporary names are made there. Safe
    // from any thread. A record that cannot be made or written (read-only root, full disk) notes
    // nothing and the names are made all the same: only a kill would leave them.
    void noteFolders(const QByteArrayList& folders);
    // Starts the record's writeback, and then waits for it, so that a sync of the tiles commits the
    // record's size with them.
    void startWriteback();
    void waitForWriteback();

private:
    bool open(); // under m_mutex
    QByteArray m_root;
    QByteArray m_id;
    QByteArray m_prefix;
    std::mutex m_mutex;
    int m_fd = -1;
    bool m_failed = false;
    bool m_unsynced = false;
    std::unordered_set<size_t> m_noted; // hashes of the folders listed
};

// The names a record lists for a folder: ".orv-r<id>-..." of the record's id.
bool isTemporaryNameOf(const QByteArray& name, const QByteArray& id);

// Removes what runs that have ended left in root: the temporary names their records list, then the
// records. Records of live runs, and every other file, stay. Returns the names removed.
int removeLeftoversOfEndedRuns(const QByteArray& root);

// removeLeftoversOfEndedRuns on a thread of its own; the destructor waits for it to end.
class LeftoverSweep final {
public:
    explicit LeftoverSweep(QByteArray root);
    ~LeftoverSweep();
    LeftoverSweep(const LeftoverSweep&) = delete;
    LeftoverSweep& operator=(const LeftoverSweep&) = delete;
    const QByteArray& root() const { return m_root; }

private:
    QByteArray m_root;
    std::thread m_thread;
};
