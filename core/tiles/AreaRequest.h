#pragma once

#include "core/fetch/AreaListWriter.h"
#include "core/tiles/AreaChoice.h"

#include <QString>

class TileIndex;

// The requests of an area picked in the map window, as successive request lists of at most
// maxRequestPieces tiles: each written in one step once Orvanto has taken the one before.
class AreaRequest final {
public:
    // renew: all tiles of the area; otherwise those the index does not hold when their list is made.
    AreaRequest(const QString& programDir, const QString& mapType, const AreaChoice& area, bool renew,
                TileIndex* index);

    enum class Step {
        Written, // a list was put in place
        Waiting, // a request file is still there: Orvanto has not taken the previous list yet
        Done,    // every list is written and the last one taken
    };
    // Writes the next list when the previous one is taken. Throws RuntimeError when it cannot write.
    Step step();

    const AreaChoice& area() const { return m_area; }
    int listsWritten() const { return m_writer.listsWritten(); }
    quint64 requested() const { return m_writer.tilesWritten(); } // tiles in the lists written so far
    // The tiles this request asks for in all (once done: those it asked for).
    quint64 expected() const;
    // How many of them are stored, given how many tiles of the area the tree holds now. When renewing,
    // a tile counts once Orvanto has taken its list and finished it.
    quint64 stored(quint64 presentNow) const;

private:
    AreaChoice m_area;
    bool m_renew;
    AreaListWriter m_writer;
    quint64 m_presentAtStart = 0;
};
