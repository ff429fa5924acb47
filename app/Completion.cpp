#include "app/Form1.h"
#include "app/Desktop.h"
#include "core/text/RuntimeError.h"
#include "core/transfer/Download.h"
#include "core/transfer/TileStore.h"
#include "image/PngConversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

bool Form1::FolderExists(const QString& path) const
{
    return QFileInfo(path).isDir();
}

bool Form1::MakePathX(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString upToLastSlash = path.left(path.lastIndexOf(u'/') + 1);
    if (upToLastSlash.isEmpty() || QDir().mkpath(upToLastSlash))
        return false;
    Desktop::MsgBox(QStringLiteral("Pfad konnte nicht angelegt werden.\r\n") + path, QMessageBox::Ok);
    return true;
}

void Form1::Download1_HTMLComplete(int i, const QByteArray& receivedData)
{
    if (i < 1)
        return;
    noteTransferAnswered(i);
    const QByteArray data = receivedData; // the element may go away while a box is open
    int j = -1;
    try {
        if (QTimer* kill = Timer_Kill(i))
            kill->stop();
        if (QTimer* timer = TimerX(i))
            timer->stop();
        j = slotJobIndex(i);
        if (j < 0 || j >= JobQueue.size())
            throw RuntimeError(RuntimeError::SubscriptOutOfRange);
        if (storeTile(i, j, data) == StoreOutcome::NotATile) {
            // An answer that is no whole image failed like a transfer: the next server is asked.
            m_figures.servers.answerRefused(i, QStringLiteral("Antwort ist keine vollständige Kachel"));
            failTransfer(i);
            return;
        }
        // Finished whatever became of the data: such a tile is not fetched again.
        JobQueue[j].MapType.clear();
        JobQueue[j].InProgress = false;
    } catch (...) {
        AddLogLine(QString::number(i) + QStringLiteral(" - Fehler beim Download ") +
                   RuntimeError::standardDescription(currentRuntimeError().number()) + u' ');
        if (j >= 0 && j < JobQueue.size()) {
            JobQueue[j].MapType.clear();
            JobQueue[j].InProgress = false;
        }
    }
    if (j >= 0 && j < JobQueue.size())
        noteJobCompleted(); // its MapType was emptied above, whatever became of the data
    endTransfer(i);
    queueSchedulingPass();
}

// The tile folder exists or was made; otherwise its boxes were shown.
bool Form1::ensureTileDir(const QString& tileDir)
{
    if (!FolderExists(tileDir) && MakePathX(tileDir)) {
        Desktop::MsgBox(QStringLiteral("Pfad konnte nicht angelegt werden.\r\n\r\n") + tileDir, QMessageBox::Ok);
        return false;
    }
    m_tileDirsSeen.insert(tileDir);
    return true;
}

Form1::StoreOutcome Form1::storeTile(int i, int j, const QByteArray& data)
{
    const TileJob job = JobQueue.at(j);
    const QString tileDir = TileDir(TargetDir, job);
    // A folder this list has stored a tile in already is not looked up again for each tile.
    const bool seen = m_tileDirsSeen.contains(tileDir);
    if (!seen && !ensureTileDir(tileDir))
        return StoreOutcome::Discarded;
    const QString slot = QString::number(i);
    const bool png = isPngData(data);
    if (png && !isWholePng(data))
        return StoreOutcome::NotATile; // cut, or junk behind the signature: an older tile stays
    if (!png && ConverterOff) {
        AddLogLine(slot + job.TileY + QStringLiteral(".jpg - Bildkonverter ausgeschaltet Bild verworfen"));
        return StoreOutcome::Discarded;
    }
    const QString tileFile = tileDir + job.TileY + QStringLiteral(".png");
    if (png) {
        AddLogLine(slot + u'-' + tileFile);
        try {
            writeFileWhole(tileFile, data, Durability::Relaxed);
        } catch (...) {
            // The folder may have gone since it was seen: made again, the tile gets one more try.
            if (!seen)
                throw;
            m_tileDirsSeen.remove(tileDir);
            if (!ensureTileDir(tileDir))
                return StoreOutcome::Discarded;
            writeFileWhole(tileFile, data, Durability::Relaxed);
        }
        noteTileStored(i, tileFile);
        return StoreOutcome::Stored;
    }
    // A conversion costs far more than a look at its folder, which may have gone since it was seen.
    if (seen && !ensureTileDir(tileDir))
        return StoreOutcome::Discarded;
    // Converted from memory: no file of the raw answer exists, so none is left behind by a kill.
    if (convertDataToPng(data, tileFile, GdiplusReady, Picture2Image, [this](const QString& line) { AddLogLine(line); })) {
        AddLogLine(slot + QStringLiteral("- PNG erzeugen fehlgeschlagen  ") + job.TileY + QStringLiteral(".png"));
        return StoreOutcome::NotATile;
    }
    noteTileStored(i, tileFile);
    AddLogLine(slot + QStringLiteral("- Bild konvertiert - ") + tileFile);
    return StoreOutcome::Stored;
}

void Form1::Download1_HTMLError(int i)
{
    const Download* download = Download1(i);
    const Download::Failure failure = download ? download->lastFailure() : Download::Failure::Error;
    if (i >= 1 && failure == Download::Failure::NoSocket) {
        waitForSocket(i);
        return;
    }
    if (i >= 1 && failure == Download::Failure::TimedOut) {
        SlotTimeout(i); // libcurl's own limit, reached while the loop was held: a time-out like any
        return;
    }
    noteTransferFailed(i, false, download ? download->lastError() : QString());
    failTransfer(i);
}

// The transfer of slot i failed (an error, or an answer that is no tile; the server's figures have it
// already): the job waits for another server, or is given up when every server of its map type has
// failed.
void Form1::failTransfer(int i)
{
    int j = -1;
    bool recorded = false;
    try {
        j = slotJobIndex(i);
        if (j < 0 || j >= JobQueue.size())
            throw RuntimeError(RuntimeError::SubscriptOutOfRange);
        AddLogLine(QString::number(i) + QStringLiteral(" - ") + QStringLiteral("Fehler ") +
                   JobQueue.at(j).TileY + QStringLiteral(".png"));
        if (i < 1)
            return;
        if (QTimer* kill = Timer_Kill(i))
            kill->stop();
        recordFailure(i, j);
        recorded = true;
    } catch (...) {
        AddLogLine(QString::number(i) + QStringLiteral(" - ERROR beim DownloadERROR "));
        if (!recorded && j >= 0 && j < JobQueue.size()) {
            try {
                recordFailure(i, j);
            } catch (...) {
            }
        }
    }
    endTransfer(i);
    queueSchedulingPass();
}
