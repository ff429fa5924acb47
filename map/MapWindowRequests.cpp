/*
 * Carries an area request from the user's choice to the stored tiles. requestArea checks the
 * choice, creates m_request and takes the first step; advanceRequest takes each further step,
 * refreshes the progress and cleans up at the end. While work is left it calls ensureOrvantoRuns,
 * which starts a detached copy unless one holds the lock or has just been started. With no
 * m_request, advanceRequest instead looks after the single list written for failed tiles.
 */
#include "core/errors/RuntimeError.h"
#include "core/fetch/RequestWriter.h"
#include "core/io/InstanceLock.h"
#include "core/tiles/AreaRequest.h"
#include "core/tiles/OrvantoFolder.h"
#include "core/tiles/TileIndex.h"
#include "map/MapWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <csignal>

// The map window's requests: the area's lists, the copy of Orvanto that takes them, the progress.

namespace {

// A copy started this long ago that holds no lock yet may still be starting up.
constexpr qint64 startUpMs = 10000;

} // namespace

void MapWindow::requestArea()
{
    QString error;
    const std::optional<AreaChoice> area = currentArea(&error);
    if (!area) {
        showNotice(error);
        return;
    }
    if (const QString problem = mapTypeProblem(m_mapType); !problem.isEmpty()) {
        showNotice(
            QStringLiteral("Der Kartentyp \"%1\" kann nicht angefordert werden: %2").arg(m_mapType, problem));
        return;
    }
    if (m_request) {
        showNotice(QStringLiteral("Die Anforderung von eben läuft noch."));
        return;
    }
    // The count below reads m_index, so tiles stored since the last refresh have to be in it
    // first.
    refreshTree();
    const AreaCount total = totalOf(countArea(*m_index, *area));
    const bool renew = m_renewBox->isChecked();
    // Of 1000 tiles with 400 present, 600 are wanted; with renewal ticked, all 1000.
    const quint64 wanted = renew ? total.tiles : total.tiles - total.present;
    if (wanted == 0) {
        showNotice(QStringLiteral("Alle %1 Kacheln des Gebiets sind schon vorhanden.")
                       .arg(germanNumber(total.tiles)));
        return;
    }
    if (wanted > maxRequestedTiles) {
        showNotice(
            QStringLiteral("Das wären %1 Kacheln, mehr als %2 auf einmal: bitte ein kleineres Gebiet oder "
                           "weniger Zoomstufen wählen.")
                .arg(germanNumber(wanted), germanNumber(maxRequestedTiles)));
        return;
    }
    m_request = std::make_unique<AreaRequest>(m_settings.folder, m_mapType, *area, renew, m_index.get());
    // The failure file's state is noted before advanceRequest takes the first step, so that
    // failures from then on count as new.
    watchFailures(m_mapType, *area);
    m_runLabel->setText(QStringLiteral("Anforderung läuft …"));
    m_mapTypeBox->setEnabled(false); // the progress follows this map type's tree
    m_progressBar->show();
    showProgress();
    m_requestTimer.start();
    m_refreshTimer.setInterval(runningRefreshIntervalMs);
    advanceRequest();
}

void MapWindow::advanceRequest()
{
    if (!m_request) { // failed tiles asked for again: one list, Orvanto kept running until it is taken
        // A list still lying there means Orvanto has yet to take it, so each call checks that a
        // copy is running; once it is taken, the timer has nothing left to do.
        if (!previousListTaken(m_settings.folder)) {
            ensureOrvantoRuns();
            return;
        }
        m_requestTimer.stop();
        return;
    }
    AreaRequest::Step step = AreaRequest::Step::Waiting;
    try {
        step = m_request->step();
    } catch (const RuntimeError& error) {
        m_runLabel->setText(
            QStringLiteral("Die Anfrageliste kann nicht geschrieben werden: %1").arg(error.description()));
        // A write error ends the request through the same clean-up as a finished one, which frees
        // the map type box and stops the timer.
        step = AreaRequest::Step::Done;
    }
    if (step == AreaRequest::Step::Done) {
        refreshTree(); // the last list's tiles
        showProgress();
        // The label may already hold the write error set above, which "Fertig" must not replace.
        // The test goes by the opening words, so both texts have to change together.
        if (!m_runLabel->text().startsWith(QStringLiteral("Die Anfrageliste")))
            m_runLabel->setText(
                QStringLiteral("Fertig: %1 von %2 angeforderten Kacheln gespeichert.")
                    .arg(germanNumber(quint64(m_progressBar->value())), germanNumber(m_request->expected())));
        m_requestTimer.stop();
        m_refreshTimer.setInterval(refreshIntervalMs);
        // Reset only after the texts above have used the request, and before showFailures, which
        // enables the retry button only without one.
        m_request.reset();
        m_mapTypeBox->setEnabled(true);
        readFailures();
        // Needed besides readFailures, which returns early when the failure file has not changed.
        showFailures();
        return;
    }
    showProgress();
    ensureOrvantoRuns();
}

void MapWindow::ensureOrvantoRuns()
{
    if (isLockHeld(instanceLockPath(m_settings.folder))) {
        m_startedPid = 0; // it is up: from now on its lock tells whether it runs
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Signal 0 sends nothing and only tells whether the process exists. A living copy started 4
    // seconds ago is waited for; after 12 seconds without a lock another is started. The test for
    // a pid above 0 matters because kill with pid 0 addresses the window's own process group and
    // would succeed.
    if (m_startedPid > 0 && now - m_startedAtMs < startUpMs && ::kill(pid_t(m_startedPid), 0) == 0)
        return; // started a moment ago and not holding its lock yet
    QProcess orvanto;
    orvanto.setProgram(OrvantoFolder::programPath(m_settings.folder));
    orvanto.setArguments(OrvantoFolder::startArguments(m_settings.folder, m_settings.root));
    orvanto.setWorkingDirectory(m_settings.folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(OrvantoFolder::endWhenDoneVariable), QStringLiteral("1"));
    orvanto.setProcessEnvironment(environment);
    qint64 pid = 0;
    // Detached, the copy goes on loading when the window is closed. Pid and time are noted only
    // after a successful start, so a failed one is tried again at the next call.
    if (!orvanto.startDetached(&pid)) {
        m_runLabel->setText(QStringLiteral("Orvanto kann im Ordner \"%1\" nicht gestartet werden.")
                                .arg(QDir::toNativeSeparators(m_settings.folder)));
        return;
    }
    m_startedPid = pid;
    m_startedAtMs = now;
    m_runLabel->setText(QStringLiteral("Orvanto gestartet: es endet von selbst, wenn alles geladen ist."));
}

void MapWindow::showProgress()
{
    if (!m_request)
        return;
    // Counts from m_index as it stands: call refreshTree first where fresh numbers matter, as the
    // end of a request does.
    const quint64 present = totalOf(countArea(*m_index, m_request->area())).present;
    // With nothing expected the maximum is still 1, because Qt shows a bar ranging from 0 to 0 as
    // a busy indicator.
    const quint64 expected = m_request->expected();
    // A progress bar counts in int; a request stays far below that.
    m_progressBar->setMaximum(int(std::max<quint64>(expected, 1)));
    m_progressBar->setValue(int(m_request->stored(present)));
    m_progressBar->setToolTip(QStringLiteral("%1 Listen geschrieben").arg(m_request->listsWritten()));
}
