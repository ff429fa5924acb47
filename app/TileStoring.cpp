#include "app/Desktop.h"
#include "app/Form1.h"
#include "core/errors/RuntimeError.h"
#include "core/fetch/RequestFile.h"
#include "core/io/Console.h"
#include "core/storage/TileStore.h"
#include "core/storage/TileWriter.h"
#include "image/PngConversion.h"

// A tile is checked, converted and written by the tile writer's threads; what became of it takes
// effect here, on the event loop, in the order of its slot's outcomes.

namespace {
const QString notATile = QStringLiteral("Antwort ist keine vollständige Kachel");
// Log entry of a tile the server answered 304 for: slot, this, the tile's file; of a fresh tile no
// server was asked for, without the slot.
const QString tileUnchanged = QStringLiteral("- unverändert - ");
// Why a line did not end as a stored tile, in gettiles.failed.
const QString noTile = QStringLiteral("keine Kachel");
const QString pathNotMade = QStringLiteral("Pfad konnte nicht angelegt werden");
const QString discarded = QStringLiteral("Bild verworfen (Bildkonverter ausgeschaltet)");
const QString pngNotMade = QStringLiteral("PNG erzeugen fehlgeschlagen");

QString notWritten(int error)
{
    return QStringLiteral("nicht gespeichert: ") + RuntimeError::standardDescription(error);
}
} // namespace

TileWriter& Form1::tileWriter()
{
    if (TileWriter* writer = m_storage.writer())
        return *writer;
    TileWriter& writer = m_storage.makeWriter(GdiplusReady, TargetDir);
    connect(&writer, &TileWriter::resultsReady, this, &Form1::takeStoredTiles);
    return writer;
}

// The first list that uses the tile tree removes what ended runs left there, on a thread of its
// own, whether or not this run writes a tile.
void Form1::removeLeftoversOnce()
{
    m_storage.removeLeftoversOnce(TargetDir);
}

// The tile folder exists or was made; otherwise its boxes were shown.
bool Form1::ensureTileDir(const QString& tileDir)
{
    if (!FolderExists(tileDir) && MakePathX(tileDir)) {
        Desktop::MsgBox(QStringLiteral("Pfad konnte nicht angelegt werden.\r\n\r\n") + tileDir,
                        QMessageBox::Ok);
        return false;
    }
    return true;
}

// The outcome of a store takes effect in its slot's turn; until then the store is in flight.
void Form1::settleStore(quint64 ticket, std::function<void()> effect)
{
    m_slotOutcomes.settle(ticket, [this, effect = std::move(effect)] {
        m_ledger.storeEnded();
        effect();
    });
}

// The writer makes a missing folder itself; only one it could not make comes back here.
void Form1::storeTile(PendingStore store, const QByteArray& answer)
{
    const TileJob* open = m_ledger.openJob(store.job);
    if (!open) {
        settleStore(store.ticket, [] {});
        return;
    }
    const TileJob job = *open;
    store.tileDir = TileDir(TargetDir, job);
    store.tileFile = store.tileDir + job.TileY + QStringLiteral(".png");
    const int i = store.slot;
    const JobId id = store.job;
    store.convert = !isPngData(answer);
    if (store.convert && (ConverterOff || !GdiplusReady)) {
        if (!ensureTileDir(store.tileDir)) {
            settleStore(store.ticket, [this, id] { finishJobNotStored(id, pathNotMade); });
            return;
        }
        const QString tileName = store.tileFile.mid(store.tileDir.size());
        settleStore(store.ticket, [this, i, id, tileName, tileY = job.TileY] {
            if (ConverterOff) {
                AddLogLine(QString::number(i) + tileY +
                           QStringLiteral(".jpg - Bildkonverter ausgeschaltet Bild verworfen"));
                finishJobNotStored(id, discarded);
                return;
            }
            // A converter that never started fails every image alike: the job ends here.
            AddLogLine(QStringLiteral("FEHLER GDI nicht Initialisiert"));
            AddLogLine(QString::number(i) + QStringLiteral("- PNG erzeugen fehlgeschlagen  ") + tileName);
            finishJobNotStored(id, pngNotMade);
        });
        return;
    }
    m_storage.hold(store);
    tileWriter().submit(
        {store.ticket, store.tileFile, answer, store.convert, store.modified, true, store.validity});
}

void Form1::takeStoredTiles()
{
    if (m_end.ended)
        return;
    const ErrorLineBatch oneWrite; // a caller without a display reads the log on standard error
    for (StoredTile& tile : tileWriter().takeResults()) {
        const std::optional<PendingStore> held = m_storage.take(tile.ticket);
        if (!held)
            continue;
        PendingStore store = *held;
        if (tile.outcome == StoredTile::Outcome::FolderMissing) {
            if (!store.folderMadeHere) {
                // Tried again here, where a folder that cannot be made shows its boxes.
                if (!ensureTileDir(store.tileDir)) {
                    settleStore(store.ticket,
                                [this, id = store.job] { finishJobNotStored(id, pathNotMade); });
                    continue;
                }
                store.folderMadeHere = true;
                m_storage.hold(store);
                tileWriter().submit({store.ticket, store.tileFile, tile.data, store.convert, store.modified,
                                     false, store.validity});
                continue;
            }
            tile.outcome = StoredTile::Outcome::WriteFailed;
            tile.error = RuntimeError::PathFileAccessError;
        }
        tile.data.clear();
        settleStore(store.ticket, [this, store, tile] { applyStoredTile(store, tile); });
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
        if (m_ledger.finishStored(store.job)) {
            noteTileStored(store.server, store.tileFile);
            noteJobCompleted();
        }
        queueSchedulingPass();
        return;
    case StoredTile::Outcome::WriteFailed:
        if (!store.convert) {
            AddLogLine(slot + u'-' + store.tileFile);
            AddLogLine(slot + QStringLiteral(" - Fehler beim Download ") +
                       RuntimeError::standardDescription(tile.error) + u' ');
            finishJobNotStored(store.job, notWritten(tile.error));
            return;
        }
        // The converted tile could not be written: the job ends, as any failed conversion of a
        // picture that was decoded.
        logFailedPngWrite(tile.error, [this](const QString& line) { AddLogLine(line); });
        AddLogLine(slot + QStringLiteral("- PNG erzeugen fehlgeschlagen  ") + tileName);
        finishJobNotStored(store.job, notWritten(tile.error));
        return;
    case StoredTile::Outcome::ConversionFailed:
        AddLogLine(slot + QStringLiteral("- PNG erzeugen fehlgeschlagen  ") + tileName);
        [[fallthrough]];
    case StoredTile::Outcome::NotWhole:
    case StoredTile::Outcome::FolderMissing:
        // An answer that is no whole image failed like a transfer: the next server is asked, and an
        // older tile stays.
        m_figures.servers.answerRefused(store.server, notATile);
        failJob(store.slot, store.job, store.server, store.serverUrl, noTile);
        return;
    }
}

// The job is finished, whatever became of its data: such a tile is not fetched again.
void Form1::finishJob(JobId job)
{
    if (m_ledger.finishStored(job))
        noteJobCompleted();
    queueSchedulingPass();
}

// Ended by its answer with no tile stored; reason goes to the list of failed lines.
void Form1::finishJobNotStored(JobId job, const QString& reason)
{
    if (m_ledger.finishNotStored(job, reason))
        noteJobCompleted();
    queueSchedulingPass();
}

void Form1::keepUnchangedTile(int i, JobId job, quint32 server, const TileValidity& validity)
{
    const TileJob* open = m_ledger.openJob(job);
    if (!open)
        return;
    const QString tileFile = TileFile(TargetDir, *open);
    if (!storedTileTime(tileFile)) {
        // The tile went (or is no regular file now) while the server was asked: nothing is kept,
        // so the job waits again and is asked for without a condition.
        m_ledger.release(job);
        queueSchedulingPass();
        return;
    }
    updateValidity(tileFile, validity); // the 304 may carry a new lifetime or ETag
    AddLogLine(QString::number(i) + tileUnchanged + tileFile);
    noteTileStored(server, tileFile);
    finishJob(job);
}

// Job j's tile is still fresh by what its server said: it is not asked for and counts as stored, as
// a 304 does. False when it has to be asked for.
bool Form1::keepFreshTile(int j, qint64 now)
{
    const TileJob& job = m_ledger.jobs().at(j);
    const QString tileDir = TileDir(TargetDir, job);
    const QString tileFile = tileDir + job.TileY + QStringLiteral(".png");
    if (!m_storage.storedTileTimes().isFresh(tileDir, tileFile, now))
        return false;
    AddLogLine(tileUnchanged + tileFile);
    ++m_figures.list.figures.stored;
    lastTile->noteTile(tileFile);
    finishJob(m_ledger.idOf(j));
    return true;
}

// A run-time error while taking the answer of slot i in.
void Form1::finishJobAfterError(int i, JobId job, int error)
{
    AddLogLine(QString::number(i) + QStringLiteral(" - Fehler beim Download ") +
               RuntimeError::standardDescription(error) + u' ');
    finishJobNotStored(job, notWritten(error));
}

// Slots whose stored tiles lag behind get no further tile until the writer has caught up, so the
// answers held in memory stay bounded. A slot may be many tiles ahead: each waits for a sync of a few
// milliseconds, while a local server answers in a fraction of one.
bool Form1::storingKeepsUp(int i) const
{
    return m_slotOutcomes.waiting(i) < maxWaitingOutcomesPerSlot;
}

// Every tile handed to the writer reaches the disk, or fails, before the program ends.
void Form1::waitForStoredTiles()
{
    m_storage.waitForAll();
}
