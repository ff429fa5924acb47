#include "core/fetch/RunLedger.h"

#include "core/fetch/Scheduling.h"

#include <algorithm>

void RunLedger::beginList()
{
    ++m_list;
    m_jobs = {}; // a long list before gives its memory back
    m_lines = {};
    m_answers.clear();
    m_failed = {};
    m_open = 0;
    m_refused = 0;
    m_ended = false;
}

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
    m_failed.append({line, request, shown, QStringLiteral("abgelehnt: ") + reason});
    ++m_refused;
}

const TileJob* RunLedger::openJob(JobId id) const
{
    return const_cast<RunLedger*>(this)->open(id);
}

TileJob* RunLedger::open(JobId id)
{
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
    QStringList parts = m_answers.value(index);
    if (!last.isEmpty())
        parts << last;
    return parts.join(QStringLiteral("; "));
}

void RunLedger::recordFailedLine(int index, const QString& reason)
{
    const TileJob& job = m_jobs.at(index);
    FailedLine failed;
    failed.line = m_lines.at(index);
    failed.request = QStringList{job.MapType, job.Zoom, job.TileX, job.TileY}.join(u' ').toUtf8();
    failed.tile = job.MapType + u' ' + job.Zoom + u'/' + job.TileX + u'/' + job.TileY;
    failed.reason = reason;
    m_failed.append(std::move(failed));
    m_answers.remove(index);
}

bool RunLedger::finishStored(JobId id)
{
    if (!open(id))
        return false;
    end(id.index);
    m_answers.remove(id.index);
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
    m_answers[id.index] << serverUrl + u' ' + answer;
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
    if (open(id))
        m_answers[id.index] << serverUrl + u' ' + answer;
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
        if (job.MapType.isEmpty() || job.InProgress || job.failedServers.isEmpty())
            continue;
        QList<TileJob> one{job};
        if (giveUpExhaustedJobs(one, slotTable).isEmpty())
            continue;
        recordFailedLine(j, reasonOf(j, {}));
        end(j);
        ++givenUp;
    }
    return givenUp;
}

bool RunLedger::endList()
{
    if (!listDone() || m_ended)
        return false;
    m_ended = true;
    return true;
}

QList<FailedLine> RunLedger::failedLines() const
{
    QList<FailedLine> lines = m_failed;
    std::stable_sort(lines.begin(), lines.end(),
                     [](const FailedLine& a, const FailedLine& b) { return a.line < b.line; });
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

QByteArray failedLinesFileText(const QList<FailedLine>& lines)
{
    QByteArray text;
    for (const FailedLine& line : lines) {
        QByteArray request = line.request;
        // A refused line with fewer than four fields gets empty ones, so the reason after it never
        // becomes one of its fields and the line stays refused.
        const qsizetype fields = request.count(' ') + 1;
        for (qsizetype f = fields; f < 4; ++f)
            request += ' ';
        text += request + ' ' + oneLine(line.reason).toUtf8() + '\n';
    }
    return text;
}

QString failedLineErrorText(const FailedLine& line)
{
    return QStringLiteral("Nicht gespeichert: %1 - %2").arg(oneLine(line.tile), oneLine(line.reason));
}
