#include "app/Form1.h"
#include "app/Form2.h"
#include "core/io/WholeFile.h"
#include "core/text/LogText.h"
#include "core/text/RuntimeError.h"
#include "core/transfer/Download.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

void Form1::PollRequestFile()
{
    // A poll that the timer starts while the dialog of an earlier poll is open waits for that poll.
    if (m_poll.depth > 0 && !m_poll.nestedPollAllowed)
        return;
    m_poll.nestedPollAllowed = false;
    ++m_poll.depth;
    const struct DepthGuard {
        int& depth;
        ~DepthGuard() { --depth; }
    } guard{m_poll.depth};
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
        const QByteArray content = readFileWhole(path, inputFileSizeLimit);
        if (content.isEmpty())
            return;

        JobQueue.clear();
        JobQueueExists = true;
        m_scheduler.firstOpenJob = 0;
        AddLogLine(timeStamped(QStringLiteral(" Neue Liste")));
        LastListTime = modified;

        const RequestList list = readRequestList(content);
        noteListStarted(list.jobCount(), static_cast<int>(list.lines.size()) - list.jobCount());
        if (list.failsBeforeFirstLine)
            throw RuntimeError(RuntimeError::Overflow);
        // The map types the lists serve now: a change of the lists or of "Nur Bevorzugte Server
        // verwenden" since the last rebuild counts for this list already.
        QSet<QString> served = servedMapTypes();
        for (const RequestLine& line : list.lines) {
            if (!line.refusal.isEmpty()) {
                AddLogLine(line.refusal);
                continue;
            }
            JobQueue.append(line.job);
            if (!MapTypeTableExists) {
                RebuildSlotTable();
                m_poll.nestedPollAllowed = true;
                PollRequestFile();
                continue;
            }
            if (!served.contains(line.job.MapType)) {
                askForServer(line.job.MapType);
                served = servedMapTypes(); // a server added in the dialog serves the later lines
            }
        }
        if (list.tooManyPieces)
            throw RuntimeError(RuntimeError::Overflow);

        RebuildSlotTable();
        if (TimerEnd->isActive()) {
            TimerEnd->stop();
            EndCount = 0;
        }
    } catch (...) {
        m_outcome.addUnreadableList();
        if (QFileInfo(path).isFile())
            QFile::remove(path);
        AddLogLine(QStringLiteral("Fehler beim laden der Liste"));
    }
}

QSet<QString> Form1::servedMapTypes() const
{
    return mapTypesInUse(PreferredServers, StandardServers, Check1_BServer->checkState() == Qt::Checked);
}

// Opens the add-server dialog for a map type without a server. While a dialog is open already, or
// in an unattended run, the line is not asked about: it stays in the queue and the scheduling pass
// reports it.
void Form1::askForServer(const QString& mapType)
{
    if (isUnattended())
        return; // nobody to ask: the scheduling pass drops the line as one without a server
    Form2* dialog = prepareForm2();
    if (!dialog)
        return;
    dialog->prefillForMapType(mapType);
    Command3_Click();
}
