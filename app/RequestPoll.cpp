#include "app/Form1.h"
#include "app/Form2.h"
#include "core/errors/RuntimeError.h"
#include "core/io/WholeFile.h"
#include "core/text/LogText.h"
#include "core/transfer/Download.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

namespace {
const QString noServerDefined = QStringLiteral("kein Server definiert");
} // namespace

void Form1::PollRequestFile()
{
    // A poll that the timer starts while the dialog of an earlier poll is open waits for that poll.
    if (m_intake.poll.depth > 0 && !m_intake.poll.nestedPollAllowed)
        return;
    m_intake.poll.nestedPollAllowed = false;
    ++m_intake.poll.depth;
    const struct DepthGuard {
        int& depth;
        ~DepthGuard() { --depth; }
    } guard{m_intake.poll.depth};
    if (takeUpOutsideIniChange())
        RebuildSlotTable(); // the servers changed from outside count for the next list
    const QString path = requestFilePath();
    try {
        requestWatch(); // watching from the first poll on: a list that arrives later is seen arriving
        // A link or anything else than a regular file is left alone: it could lead outside the
        // folder or hold the poll.
        const QString refused = notRegularNotice(path, Links::Refuse);
        if (!refused.isEmpty() && refused != m_intake.poll.refusedNotice)
            AddLogLine(refused);
        m_intake.poll.refusedNotice = refused;
        const QFileInfo info(path);
        if (!refused.isEmpty() || !info.isFile() || info.isHidden()) {
            TryStartExitCountdown();
            return;
        }
        // While the list before runs, a transfer or a store of it included, the next cannot be
        // taken up; an empty file never can. Neither needs the file's content, so a large file is not
        // read again every 500 ms. Jobs no server can take do not hold the next list up.
        const bool serversInUse = MapTypeTable.size() > 1;
        const bool listBeforeRuns =
            Download1.count() > 1 || storesInFlight() || (serversInUse && m_ledger.openJobs() > 0);
        if (listBeforeRuns || info.size() == 0)
            return;
        // A file its writer may still be writing is left for a later poll, unless the program is
        // about to end: then it is read as it stands (a part written later is the next list).
        const RequestFileStamp stamp = requestFileStamp(path);
        const bool settled = requestWatch().settled(stamp, m_figures.nowMs());
        if (!settled && !m_intake.poll.takeUpNow)
            return;
        m_intake.poll.takeUpNow = false;
        // The list already read is recognised by its file and its content. The content is compared
        // again only after the file may have changed, so a large list is not read every 500 ms.
        const qint64 nowMs = m_figures.nowMs();
        const bool sameFile = mayBeTheListRead(stamp, m_intake.readList);
        bool sameList = sameFile && requestWatch().unchangedSince(m_intake.listVerifiedMs);
        QByteArray content;
        if (!sameList) {
            content = readFileWhole(path, inputFileSizeLimit, Links::Refuse);
            if (content.isEmpty())
                return;
            sameList = sameFile && contentDigest(content) == m_intake.readList.digest;
            if (sameList)
                m_intake.listVerifiedMs = nowMs;
        }
        if (sameList) {
            // The list read from it is still being fetched: the file stays until its last job is
            // done, so a list cut short by the end of the program is taken up again at the next start.
            // Without any server in use the jobs cannot be fetched, and the file goes as before.
            QFile::remove(path);
            return;
        }
        const QDateTime modified = stamp.modified;

        // Jobs of the list before that no server could take end with it, and it is reported.
        if (m_ledger.hasList() && !m_ledger.listEnded()) {
            const int abandoned = m_ledger.abandonOpenJobs(noServerDefined);
            for (int k = 0; k < abandoned; ++k)
                noteJobGivenUp();
            if (m_ledger.endList())
                reportEndedList();
        }
        m_ledger.beginList();
        m_scheduler.firstOpenJob = 0;
        m_scheduler.jobIndex.clear();
        m_scheduler.trouble.beginList();
        m_storage.storedTileTimes().clear();
        AddLogLine(timeStamped(QStringLiteral(" Neue Liste")));
        LastListTime = modified;
        m_intake.readList = ReadListIdentity{stamp, contentDigest(content)};
        m_intake.listVerifiedMs = nowMs;

        // The list's figures are whole from its first moment, before any dialog asks about a line.
        // Where no dialog can ask, nothing runs before the list is read, and it is read only once.
        const bool dialogsMayAsk = !isUnattended();
        RequestReader reader(content);
        if (dialogsMayAsk) {
            const RequestCounts counts = countRequestLines(content);
            noteListStarted(counts.jobs, counts.refused);
            m_ledger.reserve(counts.jobs);
        } else {
            m_ledger.reserve(reader.lineCountBound());
        }
        RequestCounts counts;
        // The map types the lists serve now: a change of the lists or of "Nur Bevorzugte Server
        // verwenden" since the last rebuild counts for this list already.
        QSet<QString> served = servedMapTypes();
        RequestLine line;
        while (reader.next(line)) {
            ++(line.refusal.isEmpty() ? counts.jobs : counts.refused);
            if (!line.refusal.isEmpty()) {
                m_ledger.refuse(line.line, line.bytes, shownRequestLine(QString::fromUtf8(line.bytes)),
                                line.problem);
                AddLogLine(line.refusal);
                continue;
            }
            const QString mapType = line.job.MapType;
            m_ledger.append(std::move(line.job), line.line);
            if (!MapTypeTableExists) {
                RebuildSlotTable();
                m_intake.poll.nestedPollAllowed = true;
                PollRequestFile();
                continue;
            }
            if (!served.contains(mapType)) {
                askForServer(mapType);
                served = servedMapTypes(); // a server added in the dialog serves the later lines
            }
        }
        content = QByteArray(); // the jobs hold what they need of it
        if (!dialogsMayAsk)
            noteListStarted(counts.jobs, counts.refused);

        RebuildSlotTable();
        if (TimerEnd->isActive()) {
            TimerEnd->stop();
            EndCount = 0;
        }
    } catch (...) {
        m_end.outcome.addUnreadableList();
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
    return m_intake.watch(programDir());
}

void Form1::setRequestQuietMs(qint64 quietMs)
{
    m_intake.setQuietMs(quietMs);
}

// The request file is still the one the current list was read from: same file, same content.
bool Form1::isFileOfListRead() const
{
    const QString path = requestFilePath();
    if (!mayBeTheListRead(requestFileStamp(path), m_intake.readList))
        return false;
    const QByteArray digest = fileContentDigest(path, inputFileSizeLimit);
    return !digest.isEmpty() && digest == m_intake.readList.digest;
}
