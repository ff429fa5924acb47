#include "core/tiles/AreaRequest.h"

#include "core/fetch/RequestFile.h"
#include "core/tiles/TileIndex.h"

#include <algorithm>

namespace {

// Renewing lists every tile; otherwise those the index does not hold when their list is made.
AreaListWriter::StoredTestMaker storedTest(bool renew, TileIndex* index)
{
    if (renew)
        return {};
    return [index] {
        return [index](const TileNumber& tile) { return index->contains(tile.zoom, tile.x, tile.y); };
    };
}

} // namespace

AreaRequest::AreaRequest(const QString& programDir, const QString& mapType, const AreaChoice& area,
                         bool renew, TileIndex* index)
    : m_area(area), m_renew(renew), m_writer(programDir, mapType, tilesInBox(area.box, area.zooms),
                                             maxRequestPieces, storedTest(renew, index)),
      m_presentAtStart(totalOf(countArea(*index, area)).present)
{
}

quint64 AreaRequest::expected() const
{
    if (m_writer.through())
        return m_writer.tilesWritten();
    const quint64 total = m_writer.lists().total();
    return m_renew ? total : total - m_presentAtStart;
}

quint64 AreaRequest::stored(quint64 presentNow) const
{
    const quint64 arrived =
        m_renew ? m_writer.tilesTaken() : presentNow - std::min(presentNow, m_presentAtStart);
    return std::min(arrived, expected());
}

AreaRequest::Step AreaRequest::step()
{
    switch (m_writer.next()) {
    case AreaListWriter::State::Waiting:
        return Step::Waiting;
    case AreaListWriter::State::Through:
        return Step::Done;
    case AreaListWriter::State::Ready:
        break;
    }
    if (!m_writer.write())
        return Step::Waiting; // another caller's list came in between
    return Step::Written;
}
