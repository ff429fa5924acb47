/*
 * Hands out an area as request lists, one at a time: next() makes a list once the previous one is
 * taken, and write() puts it in place. A list stays ready until a write succeeds, so a failed
 * attempt loses no tiles.
 */
#include "core/fetch/AreaListWriter.h"

#include "core/fetch/RequestWriter.h"

AreaListWriter::AreaListWriter(const QString& programDir, const QString& mapType, QList<TileRange> ranges,
                               int listLimit, StoredTestMaker storedTest)
    : m_programDir(programDir), m_mapType(mapType), m_lists(std::move(ranges)), m_listLimit(listLimit),
      m_storedTest(std::move(storedTest))
{
}

bool AreaListWriter::makeList()
{
    const quint64 before = m_lists.walked();
    const QList<TileNumber> tiles =
        m_storedTest ? m_lists.nextList(m_listLimit, m_storedTest()) : m_lists.nextList(m_listLimit);
    // Tiles walked but not listed were passed over: 50 walked and 30 listed add 20. This is
    // counted before the empty check, so a final stretch of stored tiles is included.
    m_skipped += m_lists.walked() - before - quint64(tiles.size());
    if (tiles.isEmpty())
        return false;
    m_list = requestListText(m_mapType, tiles);
    m_listTiles = quint64(tiles.size());
    m_ready = true;
    return true;
}

AreaListWriter::State AreaListWriter::next()
{
    if (m_through)
        return State::Through;
    if (!previousListTaken(m_programDir))
        return State::Waiting;
    // No request file is left, so everything written so far has been taken.
    m_tilesTaken = m_tilesWritten;
    if (!m_ready && !makeList()) {
        m_through = true;
        return State::Through;
    }
    return State::Ready;
}

bool AreaListWriter::write()
{
    if (!m_ready || !writeRequestList(m_programDir, m_list))
        return false;
    m_ready = false;
    ++m_listsWritten;
    m_tilesWritten += m_listTiles;
    return true;
}
