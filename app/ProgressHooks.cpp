#include "app/Form1.h"
#include "app/ProgressPanel.h"
#include "app/TilePreview.h"
#include "core/errors/RuntimeError.h"
#include "core/fetch/ListOutcomes.h"
#include "core/io/Console.h"
#include "core/progress/TerminalProgress.h"
#include "core/transfer/Download.h"

#include <QFile>
#include <QListWidget>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <optional>

// Counting only: each hook runs once per transfer or job and leaves all drawing to refreshProgress.

void Form1::noteListStarted(int jobs, int refused)
{
    if (m_figures.list.startedMs >= 0)
        m_end.outcome.addList(m_figures.list.figures);
    m_listSummaryWritten = false;
    m_figures.list.start(m_figures.nowMs(), jobs, refused);
    refreshProgress();
    m_progressRefresh->start();
}

void Form1::noteTransferStarted(int i)
{
    m_figures.servers.transferStarted(i, m_scheduler.transferServer.value(i), m_figures.nowMs());
}

void Form1::noteTransferAnswered(int i)
{
    m_figures.servers.transferAnswered(i, m_figures.nowMs());
}

void Form1::noteTileStored(quint32 server, const QString& path)
{
    ++m_figures.list.figures.stored;
    m_figures.servers.tileStored(server);
    lastTile->noteTile(path);
}

// reason: libcurl's words for the failure, or the time-out.
void Form1::noteTransferFailed(int i, bool timedOut, const QString& reason)
{
    m_figures.servers.transferFailed(i, timedOut, reason);
    if (m_start.headless && !reason.isEmpty()) // the caller reads why, beside the log's own entry
        writeErrorLine(QString::number(i) + QStringLiteral(" - Grund: ") + reason);
}

void Form1::noteJobCompleted()
{
    ++m_figures.list.figures.completed;
    if (!m_progressRefresh->isActive())
        m_progressRefresh->start();
}

void Form1::noteJobGivenUp()
{
    ++m_figures.list.figures.givenUp;
    if (!m_progressRefresh->isActive())
        m_progressRefresh->start();
}

// Every job done and stored, the list read to its end, the scheduler off and no transfer left.
bool Form1::listFinished() const
{
    return m_ledger.hasList() && m_intake.poll.depth == 0 && !Timer_LoadManager->isActive() &&
           Download1.count() <= 1 && m_ledger.listDone();
}

// Answers handed on to be stored whose outcome has not taken effect.
bool Form1::storesInFlight() const
{
    return m_ledger.storesInFlight() > 0;
}

// The list has ended: what became of its lines is told once.
void Form1::endListIfDone()
{
    if (listFinished() && m_ledger.endList())
        reportEndedList();
}

// The lines that did not end as stored tiles go to gettiles.failed, replacing an older one, and to
// standard error with the list's summary, in every mode. A list with every line stored removes an
// older gettiles.failed.
void Form1::reportEndedList()
{
    clearErrorStatus(); // whole lines from here on
    const QString path = programDir() + failedLinesFileName();
    if (m_ledger.failedLineCount() == 0) {
        QFile::remove(path);
    } else {
        // Written and told line by line: a long list of failed lines is never held whole.
        QSaveFile file(path);
        const bool opened = file.open(QIODevice::WriteOnly);
        std::optional<ErrorLineBatch> batch;
        int batched = 0;
        m_ledger.forEachFailedLine([&](const FailedLine& line) {
            if (opened)
                file.write(failedLineFileText(line));
            if (!batch)
                batch.emplace();
            writeErrorLine(failedLineErrorText(line));
            if (++batched == 1000) {
                batch.reset();
                batched = 0;
            }
        });
        batch.reset();
        if (!opened || !file.commit())
            AddLogLine(QStringLiteral("%1 konnte nicht geschrieben werden: %2")
                           .arg(failedLinesFileName(), file.errorString()));
    }
    recordEndedList();
    const ListState state = m_figures.list.update(m_figures.nowMs(), true);
    writeErrorLine(listSummaryLine(m_figures.list.figures, state.elapsedMs));
    m_listSummaryWritten = true;
    refreshProgress();
}

// The list's outcome, named by the digest of the content read, for the caller that wrote it.
void Form1::recordEndedList()
{
    const ListFigures& figures = m_figures.list.figures;
    try {
        const int lines = figures.jobs + figures.refused;
        recordListOutcome(programDir(), m_intake.readList.digest,
                          quint64(std::clamp(figures.stored, 0, lines)), quint64(figures.failed()));
    } catch (const RuntimeError& error) {
        AddLogLine(QStringLiteral("%1 konnte nicht geschrieben werden: %2")
                       .arg(listOutcomesFileName(), error.description()));
    }
}

void Form1::refreshProgress()
{
    if (m_end.ended)
        return;
    const bool finished = listFinished();
    const ListState state = m_figures.list.update(m_figures.nowMs(), finished);
    if (!m_start.headless) { // nobody sees the window: only the summary line below counts
        listProgress->showFigures(m_figures.list.figures, state);
        lastTile->refresh();
        refreshServerTooltips();
    } else if (m_terminalProgress && state.exists && !finished) {
        const ListFigures& figures = m_figures.list.figures;
        showErrorStatus(terminalProgressText(figures.done(), figures.jobs, state.perSecond));
    }
    if (finished) {
        m_progressRefresh->stop(); // the final figures stay
        if (!m_listSummaryWritten)
            endListIfDone();
    }
}

void Form1::refreshServerTooltips()
{
    m_serverPanel.tooltipRefreshQueued = false;
    const auto apply = [this](QListWidget* list, const QList<ServerEntry>& servers) {
        // While a line is being moved the list and its entries may differ by one for a moment.
        const int rows = std::min<int>(list->count(), static_cast<int>(servers.size()));
        for (int k = 0; k < rows; ++k) {
            const QString tip = serverFiguresText(m_figures.servers.stats(servers.at(k).id));
            QListWidgetItem* item = list->item(k);
            if (item->toolTip() != tip)
                item->setToolTip(tip);
        }
    };
    apply(List1, StandardServers);
    apply(List2, PreferredServers);
}

// A line added to a list gets its tooltip once its entry is in place, right after the handler.
void Form1::queueTooltipRefresh()
{
    if (m_serverPanel.tooltipRefreshQueued)
        return;
    m_serverPanel.tooltipRefreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_serverPanel.tooltipRefreshQueued && !m_end.ended)
                refreshServerTooltips();
        },
        Qt::QueuedConnection);
}

ExitStatus Form1::exitStatus() const
{
    const bool lastListStored = m_figures.list.startedMs < 0 || everyLineStored(m_figures.list.figures);
    return m_end.exitStatus(lastListStored);
}
