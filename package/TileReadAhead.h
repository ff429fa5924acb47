#pragma once

#include "core/storage/TileTree.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// Walks a tile tree, reads each tile file and checks that it is a whole PNG on a thread of its own,
// a bounded stretch ahead of the thread that takes the tiles: reading the tree and writing the
// package then overlap. Items come in the walk's order.
class TileReadAhead final {
public:
    struct Item {
        enum class Kind {
            Tile,        // data holds the whole PNG
            SkippedTile, // a tile file that cannot be read or is no whole PNG
            Unreadable,  // a folder that cannot be read
        };
        Kind kind = Kind::Tile;
        TreeTile tile;
        QByteArray data;
        QString path, reason; // of a skipped tile or folder
    };

    // Files larger than sizeLimit are skipped. The walk must outlive the read-ahead.
    TileReadAhead(TileTreeWalk& walk, qsizetype sizeLimit);
    ~TileReadAhead();
    TileReadAhead(const TileReadAhead&) = delete;
    TileReadAhead& operator=(const TileReadAhead&) = delete;

    // The next item; nullopt once the walk is over.
    std::optional<Item> next();
    // Ends the walk early and waits for the thread; the walk's result: false when it failed.
    bool finish();

private:
    void run();
    bool push(Item item); // false once the walk is to end

    TileTreeWalk& m_walk;
    const qsizetype m_sizeLimit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    qsizetype m_heldBytes = 0;
    bool m_stopping = false;
    bool m_done = false;
    bool m_walked = false;
    std::thread m_thread;
};
