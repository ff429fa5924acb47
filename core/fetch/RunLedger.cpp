/*
 * Keeps the jobs of one request list from queueing to their outcome and turns those that fail into
 * report lines. An outcome names its job by list number and index, and open() filters out ids of
 * other lists, ended lists and ended jobs. An empty MapType marks a job as ended, so the failed
 * line, which copies the map type, is recorded before end() clears it. Server answers collect per
 * job and become the front part of its reason. forEachFailedLine() then merges failed jobs with
 * refused lines for the file and error texts.
 */
#include "core/fetch/RunLedger.h"

#include "core/fetch/Scheduling.h"

#include <algorithm>

void RunLedger::beginList()
{
    // Ids handed out for the list before stop matching here, so a late outcome cannot hit a new
    // job with the same index.
    ++m_list;
    m_jobs = {}; // a long list before gives its memory back
    m_lines = {};
    m_answers.clear();
    m_longAnswers.clear();
    m_failedJobs = {};
    m_refusedLines = {};
    m_reasons.clear();
    m_open = 0;
    m_refused = 0;
    m_ended = false;
}

// Unlike giveUpExhausted(), this also ends jobs in progress; their later outcomes are then stale.
int RunLedger::abandonOpenJobs(const QString& reason)
{
    int abandoned = 0;
    for (int j = 0; j < m_jobs.size(); ++j) {
        if (m_jobs.at(j).MapType.isEmpty())
            continue;
        recordFailedLine(j, reasonOf(j, reason));
        end(j);
        ++abandoned;
    }
    return abandoned;
}

JobId RunLedger::append(TileJob job, int line)
{
    // A job without a map type still takes a place, which keeps m_jobs and m_lines parallel, but
    // it counts as ended from the start.
    if (!job.MapType.isEmpty())
        ++m_open;
    m_jobs.append(std::move(job));
    m_lines.append(line);
    return idOf(int(m_jobs.size()) - 1);
}

void RunLedger::reserve(qsizetype jobs)
{
    m_jobs.reserve(jobs);
    m_lines.reserve(jobs);
}

void RunLedger::refuse(int line, const QByteArray& request, const QString& shown, const QString& reason)
{
    // Callers refuse lines in ascending order: the report merges this list without sorting it.
    m_refusedLines.append({line, request, shown, sharedReason(QStringLiteral("abgelehnt: ") + reason)});
    ++m_refused;
}

const TileJob* RunLedger::openJob(JobId id) const
{
    return const_cast<RunLedger*>(this)->open(id);
}

TileJob* RunLedger::open(JobId id)
{
    // The list number still matches after endList(), so m_ended is needed to turn away outcomes
    // until the next list begins.
    if (id.list != m_list || m_ended || id.index < 0 || id.index >= m_jobs.size())
        return nullptr;
    TileJob& job = m_jobs[id.index];
    return job.MapType.isEmpty() ? nullptr : &job;
}

void RunLedger::start(int index)
{
    if (TileJob* job = open(idOf(index)))
        job->InProgress = true;
}

void RunLedger::release(JobId id)
{
    if (TileJob* job = open(id))
        job->InProgress = false;
}

// A second call for the same job returns early, so m_open drops once per job.
void RunLedger::end(int index)
{
    TileJob& job = m_jobs[index];
    if (job.MapType.isEmpty())
        return;
    job.MapType.clear();
    job.InProgress = false;
    --m_open;
}

QString RunLedger::reasonOf(int index, const QString& last) const
{
    const auto longOnes = m_longAnswers.constFind(index);
    const QString answers = longOnes != m_longAnswers.cend() ? *longOnes : m_answers.value(index).text();
    if (last.isEmpty())
        return answers;
    return answers.isEmpty() ? last : answers + QStringLiteral("; ") + last;
}

void RunLedger::addAnswer(int index, const QString& answer)
{
    // A long text is no longer shared: it grows in place, so many answers cost their length once.
    constexpr qsizetype maxSharedAnswers = 4096;
    if (const auto longOnes = m_longAnswers.find(index); longOnes != m_longAnswers.end()) {
        *longOnes += QStringLiteral("; ") + answer;
        return;
    }
    // With 4000 characters held and 200 added, the joined text is 4202 long and moves to
    // m_longAnswers; exactly 4096 stays shared.
    QString answers = reasonOf(index, answer);
    if (answers.size() > maxSharedAnswers) {
        m_answers.remove(index);
        m_longAnswers.insert(index, std::move(answers));
        return;
    }
    m_answers.insert(index, sharedReason(answers));
}

TileText RunLedger::sharedReason(const QString& reason)
{
    constexpr qsizetype maxReasons = 1024; // bounds the table when the reasons differ from line to line
    if (const auto found = m_reasons.constFind(reason); found != m_reasons.cend())
        return *found;
    // Emptying the table only ends sharing with earlier texts; lines already recorded keep their
    // own TileText.
    if (m_reasons.size() >= maxReasons)
        m_reasons.clear();
    const TileText shared(reason);
    m_reasons.insert(reason, shared);
    return shared;
}

// Needs the job's map type still set, and a reason that already includes its answers, since those
// are removed here.
void RunLedger::recordFailedLine(int index, const QString& reason)
{
    m_failedJobs.append({index, m_jobs.at(index).MapType, sharedReason(reason)});
    m_answers.remove(index);
    m_longAnswers.remove(index);
}

FailedLine RunLedger::failedLineOf(const FailedJob& failed) const
{
    const TileJob& job = m_jobs.at(failed.job);
    FailedLine line;
    line.line = m_lines.at(failed.job);
    line.request = QStringList{failed.mapType, job.Zoom, job.TileX, job.TileY}.join(u' ').toUtf8();
    line.tile = failed.mapType + u' ' + job.Zoom + u'/' + job.TileX + u'/' + job.TileY;
    line.reason = failed.reason;
    return line;
}

bool RunLedger::finishStored(JobId id)
{
    if (!open(id))
        return false;
    // Answers of servers that failed earlier are discarded: a tile stored in the end leaves no
    // failed line.
    end(id.index);
    m_answers.remove(id.index);
    m_longAnswers.remove(id.index);
    return true;
}

bool RunLedger::finishNotStored(JobId id, const QString& reason)
{
    if (!open(id))
        return false;
    recordFailedLine(id.index, reasonOf(id.index, reason));
    end(id.index);
    return true;
}

RunLedger::Failure RunLedger::fail(JobId id, quint32 server, const QString& serverUrl, const QString& answer,
                                   const QList<ServerEntry>& slotTable)
{
    TileJob* job = open(id);
    if (!job)
        return Failure::Stale;
    addAnswer(id.index, serverUrl + u' ' + answer);
    // recordFailedServer() empties the map type when no server is left. Without this copy the
    // failed line would lack it, and end() would return early, leaving m_open too high for the
    // list ever to be done.
    const QString mapType = job->MapType;
    if (!recordFailedServer(*job, server, slotTable))
        return Failure::Waits;
    job->MapType = mapType; // ended below, once its line is recorded
    recordFailedLine(id.index, reasonOf(id.index, {}));
    end(id.index);
    return Failure::GivenUp;
}

void RunLedger::noteAnswer(JobId id, const QString& serverUrl, const QString& answer)
{
    // The job's failed servers stay as they are, so the same server may be asked again.
    if (open(id))
        addAnswer(id.index, serverUrl + u' ' + answer);
}

bool RunLedger::drop(int index, const QString& reason)
{
    if (!open(idOf(index)))
        return false;
    recordFailedLine(index, reasonOf(index, reason));
    end(index);
    return true;
}

int RunLedger::giveUpExhausted(const QList<ServerEntry>& slotTable)
{
    int givenUp = 0;
    for (int j = 0; j < m_jobs.size(); ++j) {
        const TileJob& job = m_jobs.at(j);
        // isExhausted() is false for ended jobs, so none is counted twice, and for a map type with
        // no slot at all, whose jobs are left to drop().
        if (job.InProgress || job.failedServers.isEmpty() || !isExhausted(job, slotTable))
            continue;
        recordFailedLine(j, reasonOf(j, {}));
        end(j);
        ++givenUp;
    }
    return givenUp;
}

bool RunLedger::endList()
{
    // A list without jobs is done at once, provided no store is in flight.
    if (!listDone() || m_ended)
        return false;
    m_ended = true;
    return true;
}

void RunLedger::forEachFailedLine(const std::function<void(const FailedLine&)>& visit) const
{
    // Jobs end in any order; their places are sorted by line, and merged with the refused lines.
    QList<int> order(m_failedJobs.size());
    for (int k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return m_failedJobs.at(a).job < m_failedJobs.at(b).job; });
    qsizetype refused = 0;
    for (const int k : order) {
        const FailedJob& failed = m_failedJobs.at(k);
        const int line = m_lines.at(failed.job);
        for (; refused < m_refusedLines.size() && m_refusedLines.at(refused).line < line; ++refused)
            visit(m_refusedLines.at(refused));
        visit(failedLineOf(failed));
    }
    for (; refused < m_refusedLines.size(); ++refused)
        visit(m_refusedLines.at(refused));
}

QList<FailedLine> RunLedger::failedLines() const
{
    QList<FailedLine> lines;
    forEachFailedLine([&lines](const FailedLine& line) { lines.append(line); });
    return lines;
}

namespace {
// A reason is one line of text.
QString oneLine(QString text)
{
    for (QChar& c : text) {
        if (c == u'\n' || c == u'\r' || c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}
} // namespace

QByteArray failedLineFileText(const FailedLine& line)
{
    QByteArray request = line.request;
    // A refused line with fewer than four fields gets empty ones, so the reason after it never
    // becomes one of its fields and the line stays refused.
    const qsizetype fields = request.count(' ') + 1;
    // "a 3" counts as two fields and gets two blanks; the separator below then puts the reason
    // fifth.
    for (qsizetype f = fields; f < 4; ++f)
        request += ' ';
    return request + ' ' + oneLine(line.reason).toUtf8() + '\n';
}

QByteArray failedLinesFileText(const QList<FailedLine>& lines)
{
    QByteArray text;
    for (const FailedLine& line : lines)
        text += failedLineFileText(line);
    return text;
}

QString failedLineErrorText(const FailedLine& line)
{
    // Both texts go into one arg() call, so a "%2" inside the tile text is not replaced by the
    // reason.
    return QStringLiteral("Nicht gespeichert: %1 - %2").arg(oneLine(line.tile), oneLine(line.reason));
}
