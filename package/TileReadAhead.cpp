/*
 * A worker thread runs the tree walk and queues an item for each tile and each unreadable folder,
 * and next() hands them out in the same order on the taking thread. One mutex guards the queue,
 * its byte count and the flags; one condition variable wakes both sides, so both waits test their
 * own predicate.
 */
#include "package/TileReadAhead.h"

#include "core/storage/TileStore.h"

namespace {
// Read tiles waiting to be taken stay below this.
constexpr qsizetype heldLimit = qsizetype(32) * 1024 * 1024;
} // namespace

// The thread starts inside the initialiser list, so m_thread has to stay the last member: run()
// uses the mutex, queue and flags declared before it.
TileReadAhead::TileReadAhead(TileTreeWalk& walk, qsizetype sizeLimit)
    : m_walk(walk), m_sizeLimit(sizeLimit), m_thread([this] { run(); })
{
}

TileReadAhead::~TileReadAhead()
{
    finish();
}

void TileReadAhead::run()
{
    QByteArray buffer;
    const bool walked = m_walk.walk(
        [&](const TreeTile& tile, int columnFd, const char* fileName) {
            Item item;
            item.tile = tile;
            QString error;
            const QByteArray data = readTileFile(columnFd, fileName, buffer, m_sizeLimit, &error);
            if (!error.isEmpty() || !isWholePng(data)) {
                item.kind = Item::Kind::SkippedTile;
                item.path = m_walk.tilePath(tile);
                item.reason = error.isEmpty() ? QStringLiteral("kein vollständiges PNG") : error;
            } else {
                item.data = QByteArray(data.constData(), data.size()); // the buffer is read into again
            }
            return push(std::move(item));
        },
        [this](const QString& path, const QString& reason) {
            Item item;
            item.kind = Item::Kind::Unreadable;
            item.path = path;
            item.reason = reason;
            push(std::move(item));
        });
    std::lock_guard lock(m_mutex);
    m_walked = walked;
    m_done = true;
    m_changed.notify_all();
}

bool TileReadAhead::push(Item item)
{
    std::unique_lock lock(m_mutex);
    // The limit is tested before the item is added, so one tile may go over it: with 31 MiB held,
    // a 3 MiB tile still enters. Waiting for room instead would block for good on a tile above 32
    // MiB.
    m_changed.wait(lock, [this] { return m_stopping || m_heldBytes < heldLimit; });
    if (m_stopping)
        return false;
    m_heldBytes += item.data.size();
    m_items.push_back(std::move(item));
    m_changed.notify_all();
    return true;
}

std::optional<TileReadAhead::Item> TileReadAhead::next()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_items.empty() || m_done; });
    if (m_items.empty())
        return std::nullopt;
    Item item = std::move(m_items.front());
    m_items.pop_front();
    m_heldBytes -= item.data.size();
    m_changed.notify_all();
    return item;
}

bool TileReadAhead::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    // The destructor calls finish() again after an explicit call; by then the thread is joined and
    // only the result is read.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    return m_walked;
}
