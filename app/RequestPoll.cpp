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
        // A file its writer may still be writing is left for a later poll.
        const RequestFileStamp stamp = requestFileStamp(path);
        if (!requestWatch().settled(stamp, m_figures.nowMs()))
            return;
        // The list already read is recognised by its file and its content. The content is compared
        // again only after the file may have changed, so a large list is not read every 500 ms.
        const qint64 nowMs = m_figures.nowMs();
        const bool sameFile = mayBeTheListRead(stamp, m_readList);
        bool sameList = sameFile && requestWatch().unchangedSince(m_listVerifiedMs);
        QByteArray content;
        if (!sameList) {
            content = readFileWhole(path, inputFileSizeLimit);
            if (content.isEmpty())
                return;
            sameList = sameFile && contentDigest(content) == m_readList.digest;
            if (sameList)
                m_listVerifiedMs = nowMs;
        }
        if (sameList) {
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
        const QDateTime modified = stamp.modified;

        JobQueue.clear();
        JobQueueExists = true;
        m_scheduler.firstOpenJob = 0;
        m_scheduler.jobIndex.clear();
        m_storedTileTimes.clear();
        AddLogLine(timeStamped(QStringLiteral(" Neue Liste")));
        LastListTime = modified;
        m_readList = ReadListIdentity{stamp, contentDigest(content)};
        m_listVerifiedMs = nowMs;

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

RequestFileWatch& Form1::requestWatch()
{
    if (!m_requestWatch)
        m_requestWatch = std::make_unique<RequestFileWatch>(programDir(), requestFileName(), m_requestQuietMs);
    return *m_requestWatch;
}

void Form1::setRequestQuietMs(qint64 quietMs)
{
    m_requestQuietMs = quietMs;
    if (m_requestWatch)
        m_requestWatch->setQuietMs(quietMs);
}

// The request file is still the one the current list was read from: same file, same content.
bool Form1::isFileOfListRead() const
{
    const QString path = requestFilePath();
    if (!mayBeTheListRead(requestFileStamp(path), m_readList))
        return false;
    try {
        return contentDigest(readFileWhole(path, inputFileSizeLimit)) == m_readList.digest;
    } catch (...) {
        return false;
    }
}
