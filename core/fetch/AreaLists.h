#pragma once

#include "core/geo/TileArea.h"

#include <QList>
#include <functional>

// The tiles of an area as successive request lists: zoom by zoom from the lowest, column by column
// (x) from the west, each column from the north (y).
class AreaLists final {
public:
    explicit AreaLists(QList<TileRange> ranges);

    // The next tiles from where the last list ended, at most limit of them; tiles for which
    // isStored is true are passed over and do not count. Empty once the area is through.
    QList<TileNumber> nextList(int limit, const std::function<bool(const TileNumber&)>& isStored = {});

    bool atEnd() const { return m_range >= m_ranges.size(); }
    quint64 total() const { return m_total; }   // tiles of the area
    quint64 walked() const { return m_walked; } // tiles listed or passed over so far

private:
    void step();

    QList<TileRange> m_ranges;
    qsizetype m_range = 0;
    quint32 m_x = 0;
    quint32 m_y = 0;
    quint64 m_total = 0;
    quint64 m_walked = 0;
};

// Most tiles one request of an area asks for, unless its caller allows more.
constexpr quint64 maxRequestedTiles = 1'000'000;

// How many lists of at most limit tiles it takes to list count tiles.
quint64 listsFor(quint64 count, int limit);
