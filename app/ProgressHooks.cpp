#include "app/Form1.h"
#include "app/ProgressPanel.h"
#include "app/TilePreview.h"
#include "core/transfer/Download.h"

#include <QListWidget>
#include <QTimer>

// Counting only: each hook runs once per transfer or job and leaves all drawing to refreshProgress.

void Form1::noteListStarted()
{
    m_listProgress.start(m_clock.elapsed());
    refreshProgress();
    m_progressRefresh->start();
}

void Form1::noteTransferStarted(int i)
{
    m_serverFigures.transferStarted(i, i < SlotTable.size() ? SlotTable.at(i).Id : 0, m_clock.elapsed());
}

void Form1::noteTransferAnswered(int i)
{
    m_serverFigures.transferAnswered(i, m_clock.elapsed());
}

void Form1::noteTileStored(int i, const QString& path)
{
    ++m_listProgress.Figures.Stored;
    m_serverFigures.tileStored(i);
    m_tilePreview->noteTile(path);
}

void Form1::noteTransferFailed(int i, bool timedOut)
{
    m_serverFigures.transferFailed(i, timedOut);
}

void Form1::noteJobCompleted()
{
    ++m_listProgress.Figures.Completed;
    if (!m_progressRefresh->isActive())
        m_progressRefresh->start();
}

void Form1::noteJobGivenUp()
{
    ++m_listProgress.Figures.GivenUp;
    if (!m_progressRefresh->isActive())
        m_progressRefresh->start();
}

// Every job done, the list read to its end, the scheduler off and no transfer left.
bool Form1::listFinished() const
{
    return JobQueueExists && m_pollDepth == 0 && !Timer_LoadManager->isActive() && Download1.count() <= 1 &&
           m_listProgress.Figures.done() >= JobQueue.size();
}

void Form1::refreshProgress()
{
    if (m_ended)
        return;
    m_listProgress.Figures = listFigures();
    const bool finished = listFinished();
    const ListState state = m_listProgress.update(m_clock.elapsed(), finished);
    m_progressPanel->showFigures(m_listProgress.Figures, state);
    m_tilePreview->refresh();
    refreshServerTooltips();
    if (finished)
        m_progressRefresh->stop(); // the final figures stay
}

void Form1::refreshServerTooltips()
{
    m_tooltipRefreshQueued = false;
    const auto apply = [this](QListWidget* list, const QList<ServerEntry>& servers) {
        // While a line is being moved the list and its entries may differ by one for a moment.
        const int rows = std::min<int>(list->count(), static_cast<int>(servers.size()));
        for (int k = 0; k < rows; ++k) {
            const QString tip = ServerFiguresText(m_serverFigures.stats(servers.at(k).Id));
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
    if (m_tooltipRefreshQueued)
        return;
    m_tooltipRefreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_tooltipRefreshQueued && !m_ended)
                refreshServerTooltips();
        },
        Qt::QueuedConnection);
}
