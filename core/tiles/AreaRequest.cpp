/*
 * Feeds an area's tiles out as a chain of request lists. The caller repeats step: it waits until
 * the previous list is gone, has takeNextList build the next one, writes it and moves the counters
 * from which expected and stored report progress.
 */
#include "core/tiles/AreaRequest.h"

#include "core/fetch/RequestFile.h"
#include "core/fetch/RequestWriter.h"
#include "core/tiles/TileIndex.h"

#include <algorithm>

AreaRequest::AreaRequest(const QString& programDir, const QString& mapType, const AreaChoice& area,
                         bool renew, TileIndex* index)
    : m_programDir(programDir), m_mapType(mapType), m_area(area), m_lists(tilesInBox(area.box, area.zooms)),
      m_renew(renew), m_index(index), m_presentAtStart(totalOf(countArea(*index, area)).present)
{
}

quint64 AreaRequest::expected() const
{
    if (m_done)
        return m_requested;
    return m_renew ? m_lists.total() : m_lists.total() - m_presentAtStart;
}

quint64 AreaRequest::stored(quint64 presentNow) const
{
    // With 40 tiles present at the start and 55 now, 15 have arrived. If tiles were deleted and 30
    // remain, the min makes the difference 0, where a plain unsigned subtraction would wrap to a
    // huge number.
    const quint64 arrived = m_renew ? m_taken : presentNow - std::min(presentNow, m_presentAtStart);
    return std::min(arrived, expected());
}

bool AreaRequest::takeNextList()
{
    // Made only now, after the previous list is taken: the tiles stored by then are passed over.
    QList<TileNumber> tiles;
    while (tiles.isEmpty() && !m_lists.atEnd()) {
        if (m_renew)
            tiles = m_lists.nextList(maxRequestPieces);
        else
            tiles = m_lists.nextList(maxRequestPieces, [this](const TileNumber& tile) {
                return m_index->contains(tile.zoom, tile.x, tile.y);
            });
    }
    if (tiles.isEmpty())
        return false;
    m_pending = requestListText(m_mapType, tiles);
    m_pendingTiles = quint64(tiles.size());
    return true;
}

AreaRequest::Step AreaRequest::step()
{
    if (m_done)
        return Step::Done;
    if (!previousListTaken(m_programDir))
        return Step::Waiting;
    m_taken = m_requested;
    // A list that could not be written stays in m_pending and is tried again before a new one is
    // made: its tiles are already drawn from m_lists and would not come up again.
    if (m_pending.isEmpty() && !takeNextList()) {
        m_done = true;
        return Step::Done;
    }
    if (!writeRequestList(m_programDir, m_pending))
        return Step::Waiting; // another caller's list came in between
    m_requested += m_pendingTiles;
    ++m_listsWritten;
    m_pending.clear();
    return Step::Written;
}
