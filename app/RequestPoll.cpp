#include "app/Form1.h"
#include "core/text/LogText.h"
#include "core/io/WholeFile.h"
#include "core/text/RuntimeError.h"
#include "app/Form2.h"
#include "core/transfer/Download.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

void Form1::PollRequestFile()
{
    // A poll that the timer starts while the dialog of an earlier poll is open waits for that poll.
    if (m_pollDepth > 0 && !m_nestedPollAllowed)
        return;
    m_nestedPollAllowed = false;
    ++m_pollDepth;
    const struct DepthGuard {
        int& depth;
        ~DepthGuard() { --depth; }
    } guard{m_pollDepth};
    const QString path = requestFilePath();
    try {
        const QFileInfo info(path);
        if (!info.isFile() || info.isHidden()) {
            TryStartExitCountdown();
            return;
        }
        // While a transfer runs the list cannot be taken up; an empty file never can. Neither needs
        // the file's content, so a large file is not read again every 500 ms.
        if (Download1.count() > 1 || info.size() == 0)
            return;
        const QDateTime modified = info.lastModified();
        if (modified == LastListTime) {
            // The list read from it is still being fetched: the file stays until its last job is
            // done, so a list cut short by the end of the program is taken up again at the next start.
            // Without any server in use the jobs cannot be fetched, and the file goes as before.
            const bool open = MapTypeTable.size() > 1 &&
                              std::any_of(JobQueue.cbegin(), JobQueue.cend(),
                                          [](const TileJob& job) { return !job.MapType.isEmpty(); });
            if (!open)
                QFile::remove(path);
            return;
        }
        // A file of the list already read is recognised by its time alone; only a new one is read.
        const QByteArray content = ReadFileWhole(path);
        if (content.isEmpty())
            return;

        JobQueue.clear();
        JobQueueExists = true;
        m_firstOpenJob = 0;
        noteListStarted();
        AddLogLine(TimeStamped(QStringLiteral(" Neue Liste")));
        LastListTime = modified;

        const QStringList pieces = RequestPieces(content);
        if (pieces.size() > MaxRequestPieces + 1)
            throw RuntimeError(RuntimeError::Overflow);
        const int usable = std::min<int>(static_cast<int>(pieces.size()), MaxRequestPieces);
        for (int p = 0; p < usable; ++p) {
            const QString& piece = pieces.at(p);
            if (piece.isEmpty())
                continue;
            const QStringList fields = RequestFields(piece);
            const QString problem = RequestLineProblem(fields);
            if (!problem.isEmpty()) {
                AddLogLine(RefusedLineLogEntry(piece, problem));
                continue;
            }
            JobQueue.append(JobFromFields(fields));
            const QString mapType = JobQueue.constLast().MapType;
            if (!MapTypeTableExists) {
                RebuildSlotTable();
                m_nestedPollAllowed = true;
                PollRequestFile();
                continue;
            }
            if (!m_mapTypeIndex.contains(mapType))
                askForServer(mapType);
        }
        if (pieces.size() > MaxRequestPieces)
            throw RuntimeError(RuntimeError::Overflow);

        RebuildSlotTable();
        if (TimerEnd->isActive()) {
            TimerEnd->stop();
            EndCount = 0;
        }
    } catch (...) {
        if (QFileInfo(path).isFile())
            QFile::remove(path);
        AddLogLine(QStringLiteral("Fehler beim laden der Liste"));
    }
}

// Opens the add-server dialog for a map type without a server. While a dialog is open already, the
// line is not asked about again: it stays in the queue and the scheduling pass reports it.
void Form1::askForServer(const QString& mapType)
{
    Form2* dialog = prepareForm2();
    if (!dialog)
        return;
    dialog->prefillForMapType(mapType);
    Command3_Click();
}
