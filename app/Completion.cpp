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
        storeTile(i, j, data);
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

void Form1::storeTile(int i, int j, const QByteArray& data)
{
    const TileJob job = JobQueue.at(j);
    const QString tileDir = TileDir(TargetDir, job);
    if (!FolderExists(tileDir) && MakePathX(tileDir)) {
        Desktop::MsgBox(QStringLiteral("Pfad konnte nicht angelegt werden.\r\n\r\n") + tileDir, QMessageBox::Ok);
        return;
    }
    const QString slot = QString::number(i);
    const QString tileFile = tileDir + job.TileY + QStringLiteral(".png");
    if (isPngData(data)) {
        AddLogLine(slot + u'-' + tileFile);
        writeFileWhole(tileFile, data, Durability::Relaxed);
        noteTileStored(i, tileFile);
    } else if (ConverterOff) {
        AddLogLine(slot + job.TileY + QStringLiteral(".jpg - Bildkonverter ausgeschaltet Bild verworfen"));
    } else {
        const QString tempFile = tileDir + job.TileY + u'.' + slot;
        writeFileWhole(tempFile, data, Durability::Relaxed);
        const bool failed = ConvertToPng(tempFile, tileFile, GdiplusReady, Picture2Image,
                                         [this](const QString& line) { AddLogLine(line); });
        if (failed) {
            AddLogLine(slot + QStringLiteral("- PNG erzeugen fehlgeschlagen  ") + job.TileY +
                       QStringLiteral(".png"));
        } else {
            noteTileStored(i, tileFile);
            AddLogLine(slot + QStringLiteral("- Bild konvertiert - ") + tileFile);
        }
        QFile::remove(tempFile);
    }
}

void Form1::Download1_HTMLError(int i)
{
    noteTransferFailed(i, false);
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
