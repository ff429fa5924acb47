#pragma once

#include "core/fetch/RunLedger.h"
#include "core/storage/TileFreshness.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

class LeftoverSweep;
class TileWriter;

// The tiles on their way to the disk: the tile writer and its threads, each tile handed to it until its
// outcome takes effect, the sweep of what ended runs left in the tile tree, and the times of the tiles
// the current list finds stored.
class TileStorage final {
public:
    // A tile handed to the tile writer, until its outcome takes effect.
    struct PendingStore {
        quint64 ticket = 0;
        int slot = 0;
        JobId job;
        quint32 server = 0; // the entry that sent it
        QString serverUrl;  // its URL as shown
        QString tileDir;
        QString tileFile;
        bool folderMadeHere = false; // the writer could not make the folder; made on the event loop
        bool convert = false;
        std::optional<qint64> modified; // the answer's Last-Modified
        TileValidity validity;
    };

    TileStorage();
    ~TileStorage();
    TileStorage(const TileStorage&) = delete;
    TileStorage& operator=(const TileStorage&) = delete;

    // The place of the next answer among its slot's outcomes.
    quint64 nextTicket() { return m_nextTicket++; }

    // The writer; null before the first tile.
    TileWriter* writer() const { return m_writer.get(); }
    // Makes the writer: whether the converter works is known at the first tile, and stays.
    TileWriter& makeWriter(bool converterReady, const QString& root);
    // Answers held for the writer stay within what it stores in a few tens of milliseconds: so the last
    // answer's tile is stored soon after it arrived, and memory does not grow with a writer that lags.
    bool writerHasRoom() const;
    // Every tile handed to the writer reaches the disk, or fails.
    void waitForAll();

    void hold(const PendingStore& store) { m_pending.insert(store.ticket, store); }
    // The store of that ticket, no longer held; nullopt when none is.
    std::optional<PendingStore> take(quint64 ticket);

    // Starts removing what ended runs left below root, once per root, on a thread of its own.
    void removeLeftoversOnce(const QString& root);

    StoredTileTimes& storedTileTimes() { return m_storedTileTimes; }

    // Waits for the writer's tiles, then for the sweep.
    void end();

private:
    std::unique_ptr<LeftoverSweep> m_leftoverSweep;
    QString m_leftoverRoot; // the tile root m_leftoverSweep looks at
    std::unique_ptr<TileWriter> m_writer;
    QHash<quint64, PendingStore> m_pending;
    quint64 m_nextTicket = 1;
    StoredTileTimes m_storedTileTimes; // of the tiles of the current list
};
