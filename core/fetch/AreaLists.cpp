/*
 * Walks a cursor over the tile ranges, row first, then column, then range, so that each request
 * list resumes where the last one ended.
 */
#include "core/fetch/AreaLists.h"

AreaLists::AreaLists(QList<TileRange> ranges) : m_ranges(std::move(ranges))
{
    for (const TileRange& range : m_ranges)
        m_total += range.count();
    if (!atEnd()) {
        m_x = m_ranges.first().xMin;
        m_y = m_ranges.first().yMin;
    }
}

void AreaLists::step()
{
    ++m_walked;
    const TileRange& range = m_ranges.at(m_range);
    if (m_y < range.yMax) {
        ++m_y;
        return;
    }
    if (m_x < range.xMax) {
        ++m_x;
        m_y = range.yMin;
        return;
    }
    if (++m_range < m_ranges.size()) {
        m_x = m_ranges.at(m_range).xMin;
        m_y = m_ranges.at(m_range).yMin;
    }
}

QList<TileNumber> AreaLists::nextList(int limit, const std::function<bool(const TileNumber&)>& isStored)
{
    QList<TileNumber> tiles;
    while (!atEnd() && tiles.size() < limit) {
        const TileNumber tile{m_ranges.at(m_range).zoom, m_x, m_y};
        // The cursor moves on before the test, so a stored tile counts as walked but not towards
        // limit.
        step();
        if (!isStored || !isStored(tile))
            tiles.append(tile);
    }
    return tiles;
}

quint64 listsFor(quint64 count, int limit)
{
    // Rounds up: 250 tiles at limit 100 give 349 / 100 = 3 lists.
    return limit > 0 ? (count + quint64(limit) - 1) / quint64(limit) : 0;
}
