#include "app/Form1.h"
#include "app/Desktop.h"
#include "core/io/Console.h"
#include "core/text/RuntimeError.h"
#include "core/transfer/TileStore.h"
#include "core/transfer/TileWriter.h"
#include "image/PngConversion.h"

// A tile is checked, converted and written by the tile writer's threads; what became of it takes
// effect here, on the event loop, in the order of its slot's outcomes.

namespace {
const QString notATile = QStringLiteral("Antwort ist keine vollständige Kachel");
// Log entry of a tile the server answered 304 for: slot, this, the tile's file.
const QString tileUnchanged = QStringLiteral("- unverändert - ");
} // namespace

TileWriter& Form1::tileWriter()
{
    if (!m_tileWriter) {
        // Made at the first tile: whether the converter works is known by then, and stays.
        const bool converterReady = GdiplusReady;
        m_tileWriter = std::make_unique<TileWriter>([converterReady](const QByteArray& data, QStringList* log) {
            return convertDataToPngBytes(data, converterReady, [log](const QString& line) { log->append(line); });
        });
        connect(m_tileWriter.get(), &TileWriter::resultsReady, this, &Form1::takeStoredTiles);
    }
    return *m_tileWriter;
}

// The tile folder exists or was made; otherwise its boxes were shown.
bool Form1::ensureTileDir(const QString& tileDir)
{
    if (!FolderExists(tileDir) && MakePathX(tileDir)) {
        Desktop::MsgBox(QStringLiteral("Pfad konnte nicht angelegt werden.\r\n\r\n") + tileDir, QMessageBox::Ok);
        return false;
    }
    return true;
}

// The writer makes a missing folder itself; only one it could not make comes back here.
void Form1::storeTile(PendingStore store, const QByteArray& data)
{
    const TileJob job = JobQueue.at(store.job);
    store.tileDir = TileDir(TargetDir, job);
    store.tileFile = store.tileDir + job.TileY + QStringLiteral(".png");
    const int i = store.slot;
    const int j = store.job;
    store.convert = !isPngData(data);
    if (store.convert && ConverterOff) {
        if (!ensureTileDir(store.tileDir)) {
            m_slotOutcomes.settle(store.ticket, [this, j] { finishJob(j); });
            return;
        }
        m_slotOutcomes.settle(store.ticket, [this, i, j, tileY = job.TileY] {
            AddLogLine(QString::number(i) + tileY + QStringLiteral(".jpg - Bildkonverter ausgeschaltet Bild verworfen"));
            finishJob(j);
        });
        return;
    }
    m_pendingStores.insert(store.ticket, store);
    tileWriter().submit({store.ticket, store.tileFile, data, store.convert, store.modified, true});
}

void Form1::takeStoredTiles()
{
    if (m_ended)
        return;
    const ErrorLineBatch oneWrite; // a caller without a display reads the log on standard error
    for (StoredTile& tile : tileWriter().takeResults()) {
        const auto found = m_pendingStores.constFind(tile.ticket);
        if (found == m_pendingStores.cend())
            continue;
        PendingStore store = *found;
        m_pendingStores.erase(found);
        if (tile.outcome == StoredTile::Outcome::FolderMissing) {
            if (!store.folderMadeHere) {
                // Tried again here, where a folder that cannot be made shows its boxes.
                if (!ensureTileDir(store.tileDir)) {
                    m_slotOutcomes.settle(store.ticket, [this, j = store.job] { finishJob(j); });
                    continue;
                }
                store.folderMadeHere = true;
                m_pendingStores.insert(store.ticket, store);
                tileWriter().submit({store.ticket, store.tileFile, tile.data, store.convert, store.modified, false});
                continue;
            }
            tile.outcome = StoredTile::Outcome::WriteFailed;
            tile.error = RuntimeError::PathFileAccessError;
        }
        tile.data.clear();
        m_slotOutcomes.settle(store.ticket, [this, store, tile] { applyStoredTile(store, tile); });
    }
}

void Form1::applyStoredTile(const PendingStore& store, const StoredTile& tile)
{
    const QString slot = QString::number(store.slot);
    for (const QString& line : tile.log)
        AddLogLine(line);
    const QString tileName = store.tileFile.mid(store.tileDir.size());
    switch (tile.outcome) {
    case StoredTile::Outcome::Stored:
        if (store.convert)
            AddLogLine(slot + QStringLiteral("- Bild konvertiert - ") + store.tileFile);
        else
            AddLogLine(slot + u'-' + store.tileFile);
        noteTileStored(store.server, store.tileFile);
        finishJob(store.job);
        return;
    case StoredTile::Outcome::WriteFailed:
        if (!store.convert) {
            AddLogLine(slot + u'-' + store.tileFile);
            AddLogLine(slot + QStringLiteral(" - Fehler beim Download ") +
                       RuntimeError::standardDescription(tile.error) + u' ');
            finishJob(store.job);
            return;
        }
        logFailedPngWrite(tile.error, [this](const QString& line) { AddLogLine(line); });
        [[fallthrough]];
    case StoredTile::Outcome::ConversionFailed:
        AddLogLine(slot + QStringLiteral("- PNG erzeugen fehlgeschlagen  ") + tileName);
        [[fallthrough]];
    case StoredTile::Outcome::NotWhole:
    case StoredTile::Outcome::FolderMissing:
        // An answer that is no whole image failed like a transfer: the next server is asked, and an
        // older tile stays.
        m_figures.servers.answerRefused(store.server, notATile);
        failJob(store.slot, store.job, store.server);
        return;
    }
}

// The job is finished, whatever became of its data: such a tile is not fetched again.
void Form1::finishJob(int j)
{
    if (j < 0 || j >= JobQueue.size())
        return;
    JobQueue[j].MapType.clear();
    JobQueue[j].InProgress = false;
    noteJobCompleted();
    queueSchedulingPass();
}

void Form1::keepUnchangedTile(int i, int j, quint32 server)
{
    if (j < 0 || j >= JobQueue.size())
        return;
    const QString tileFile = TileFile(TargetDir, JobQueue.at(j));
    AddLogLine(QString::number(i) + tileUnchanged + tileFile);
    noteTileStored(server, tileFile);
    finishJob(j);
}

// A run-time error while taking the answer of slot i in.
void Form1::finishJobAfterError(int i, int j, int error)
{
    AddLogLine(QString::number(i) + QStringLiteral(" - Fehler beim Download ") +
               RuntimeError::standardDescription(error) + u' ');
    finishJob(j);
}

// Slots whose stored tiles lag behind get no further tile until the writer has caught up, so the
// answers held in memory stay bounded. A slot may be many tiles ahead: each waits for a sync of a few
// milliseconds, while a local server answers in a fraction of one.
bool Form1::storingKeepsUp(int i) const
{
    constexpr int maxWaitingOutcomesPerSlot = 1024;
    return m_slotOutcomes.waiting(i) < maxWaitingOutcomesPerSlot;
}

// Answers held for the writer stay within what a disk that lags behind for a moment needs: at a local
// server's rate, 32 MiB is more than a quarter of a second of tiles.
bool Form1::writerHasRoom() const
{
    constexpr qint64 maxHeldAnswerBytes = qint64(32) * 1024 * 1024;
    return !m_tileWriter || m_tileWriter->pendingBytes() < maxHeldAnswerBytes;
}

// Every tile handed to the writer reaches the disk, or fails, before the program ends.
void Form1::waitForStoredTiles()
{
    if (m_tileWriter)
        m_tileWriter->waitForAll();
}
