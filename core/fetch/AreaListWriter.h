#pragma once

#include "core/fetch/AreaLists.h"

#include <QByteArray>
#include <QString>
#include <functional>

// Writes the tiles of an area as successive request lists for the program in programDir: the next
// list is made only once the program has taken the previous one (so tiles stored by then can be
// passed over), and put in place in one step.
class AreaListWriter final {
public:
    using StoredTest = std::function<bool(const TileNumber&)>;
    // Made anew for each list, so each list sees the tiles stored when it is made. None: every tile
    // of the area is listed.
    using StoredTestMaker = std::function<StoredTest()>;

    AreaListWriter(const QString& programDir, const QString& mapType, QList<TileRange> ranges, int listLimit,
                   StoredTestMaker storedTest = {});

    enum class State {
        Waiting, // a request file is there: the previous list is not taken yet
        Ready,   // the previous list is taken and the next one made: write() puts it in place
        Through, // the previous list is taken and no tile is left to list; stays so
    };
    // Looks whether the previous list is taken and then makes the next one, unless one is ready.
    State next();
    // Puts the ready list in place; false, and the list kept, when another caller's list came in
    // between. Throws RuntimeError when it cannot write.
    bool write();

    const AreaLists& lists() const { return m_lists; }
    bool through() const { return m_through; }
    const QByteArray& listText() const { return m_list; } // the list ready or written last
    quint64 listTiles() const { return m_listTiles; }
    int listsWritten() const { return m_listsWritten; }
    quint64 tilesWritten() const { return m_tilesWritten; }
    quint64 tilesTaken() const { return m_tilesTaken; } // in the lists the program has taken
    quint64 skipped() const { return m_skipped; }       // passed over as stored

private:
    bool makeList();

    QString m_programDir;
    QString m_mapType;
    AreaLists m_lists;
    int m_listLimit;
    StoredTestMaker m_storedTest;
    QByteArray m_list;
    quint64 m_listTiles = 0;
    bool m_ready = false;
    bool m_through = false;
    int m_listsWritten = 0;
    quint64 m_tilesWritten = 0;
    quint64 m_tilesTaken = 0;
    quint64 m_skipped = 0;
};
