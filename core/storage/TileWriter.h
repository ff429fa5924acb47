#pragma once

#include "core/storage/TileFreshness.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// One tile handed to the writer: the answer as received, and where it goes.
struct TileToStore {
    quint64 ticket = 0;
    QString file;         // the tile file; its folder exists, or the outcome says it is missing
    QByteArray data;      // the answer as received
    bool convert = false; // not PNG: converted to PNG first
    // The server's Last-Modified, in seconds since the epoch: the file's modification time.
    std::optional<qint64> modified;
    // A missing folder (and those above it) is made by the writer first.
    bool makeFolder = false;
    // Kept with the file as its extended attributes, set before it takes the tile's name.
    TileValidity validity;
};

// What became of one tile, delivered on the writer's thread.
struct StoredTile {
    enum class Outcome {
        Stored,           // the tile file holds the PNG, on the disk
        NotWhole,         // PNG data whose chunks are cut or broken: nothing written
        ConversionFailed, // the converter gave up (its entries say why): nothing written
        FolderMissing,    // the tile's folder is not there (or could not be made): nothing written
        WriteFailed,      // writing failed: error says how; an older tile stays as it was
    };
    quint64 ticket = 0;
    Outcome outcome = Outcome::WriteFailed;
    int error = 0;   // the RuntimeError number of a failed write
    QStringList log; // the converter's own log entries, oldest first
    QByteArray data; // with FolderMissing: the answer, to hand in again
};

// Turns an answer that is not PNG into PNG data, adding its log entries to *log; nullopt when it
// cannot. Runs on the worker threads, several at once.
using TileConverter = std::function<std::optional<QByteArray>(const QByteArray& data, QStringList* log)>;

// Stores tiles off the event loop: a few worker threads check or convert each tile and write it to
// an unnamed temporary file in its folder; one committing thread takes what they have written since
// its last turn, syncs it and only then gives each file its tile's name. A power cut leaves a tile
// whole or not at all, and one journal commit serves many tiles. Outcomes are collected and
// announced by one queued resultsReady() per batch, not one per tile.
class TileWriter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TileWriter)

public:
    // tileRoot: the folder of the tile tree, where this run's record goes (see RunRecord); empty:
    // none. workers <= 0: one per core, at most eight.
    explicit TileWriter(TileConverter converter, const QString& tileRoot = {}, int workers = 0,
                        QObject* parent = nullptr);
    // Waits for every tile handed in: each is written or given up, none is left half done.
    ~TileWriter() override;

    void submit(TileToStore tile);
    // Outcomes that have arrived since the last call, in the order they were committed.
    QList<StoredTile> takeResults();
    // Tiles handed in whose outcome has not been taken yet, and the bytes they hold.
    int pendingCount() const;
    qint64 pendingBytes() const;
    // Blocks until every tile handed in so far has its outcome.
    void waitForAll();

signals:
    void resultsReady();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
