/*
 * Drives the writing of an area from timer ticks: poll() asks the writer whether the next list may
 * go out, writes at most one list per tick and reports it on standard error. With wait, a tick
 * first goes through watchProgram(), which matches recorded outcomes with the lists written; once
 * finish() has set m_allWritten, a tick does nothing else. Every way out passes through end(),
 * which stops the timer and emits finished(). tileCountReport() stands apart from the run: it
 * counts the same tiles and writes nothing.
 */
#include "request/AreaRequestRun.h"

#include "core/errors/RuntimeError.h"
#include "core/fetch/ListOutcomes.h"
#include "core/fetch/RequestWriter.h"
#include "core/io/Console.h"
#include "core/io/InstanceLock.h"
#include "core/storage/TilePresence.h"
#include "core/text/TextTools.h"

#include <memory>

namespace {

constexpr int pollIntervalMs = 100;

QString tilesText(quint64 count)
{
    return count == 1 ? QStringLiteral("1 Kachel") : QStringLiteral("%1 Kacheln").arg(germanNumber(count));
}

QString listsText(quint64 count)
{
    return count == 1 ? QStringLiteral("1 Liste") : QStringLiteral("%1 Listen").arg(germanNumber(count));
}

// With resume, the tiles the tree holds when a list is made are passed over.
AreaListWriter::StoredTestMaker storedTest(const RequestToolOptions& options)
{
    if (!options.resume)
        return {};
    // Each call of the maker builds a fresh TilePresence, so the test for one list does not reuse
    // the object of an earlier one, while copies of one test share theirs through the shared_ptr.
    // Folder and map type are captured by value, so the maker does not depend on the lifetime of
    // options.
    return [targetDir = options.targetDir, mapType = options.mapType] {
        return [presence = std::make_shared<TilePresence>(targetDir, mapType)](const TileNumber& tile) {
            return presence->isStored(tile);
        };
    };
}

} // namespace

AreaRequestRun::AreaRequestRun(const RequestToolOptions& options, QObject* parent)
    : QObject(parent), m_options(options),
      m_writer(options.programDir, options.mapType, tilesInBox(options.box, options.zooms), options.listLimit,
               storedTest(options))
{
    // Started here because m_presence is built with 0: all times handed to it later are elapsed()
    // values of this clock and share that zero point.
    m_clock.start();
    m_poll.setInterval(pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &AreaRequestRun::poll);
}

void AreaRequestRun::start()
{
    writeErrorLine(QStringLiteral("Gebiet: %1 auf Zoomstufe %2 bis %3, höchstens %4.")
                       .arg(tilesText(m_writer.lists().total()))
                       .arg(m_options.zooms.min)
                       .arg(m_options.zooms.max)
                       .arg(listsText(listsFor(m_writer.lists().total(), m_options.listLimit))));
    // The timer starts before the direct call, so that an end() inside this first poll() also
    // stops it. finished() can therefore be emitted before start() returns; connect to it
    // beforehand.
    m_poll.start();
    poll();
}

void AreaRequestRun::stop()
{
    if (m_ended)
        return;
    // Only finish() sets m_allWritten, and only with wait, so this branch ends the waiting alone:
    // no list is left to write.
    if (m_allWritten) {
        writeErrorLine(QStringLiteral("Warten abgebrochen; Orvanto arbeitet die geschriebenen Listen "
                                      "trotzdem ab."));
        end(1);
        return;
    }
    writeErrorLine(QStringLiteral("Abgebrochen nach %1 mit %2; mit --resume geht es weiter.")
                       .arg(listsText(m_writer.listsWritten()), tilesText(m_writer.tilesWritten())));
    end(1);
}

void AreaRequestRun::end(int status)
{
    // Set before the signal, so a slot that calls stop(), or a later poll(), returns at once and
    // finished() is not emitted again.
    m_ended = true;
    m_poll.stop();
    emit finished(status);
}

void AreaRequestRun::noteWaiting()
{
    // Said once per wait, not on every tick; poll() clears the flag after each list written.
    if (!m_waitNoted) {
        writeErrorLine(
            m_writer.listsWritten() == 0
                ? QStringLiteral("Im Programmordner liegt noch eine Anfrageliste; warte, bis Orvanto "
                                 "sie abgearbeitet hat …")
                : QStringLiteral("Warte, bis Orvanto Liste %1 abgearbeitet hat …")
                      .arg(m_writer.listsWritten()));
        m_waitNoted = true;
    }
    const bool programRuns = isLockHeld(instanceLockPath(m_options.programDir));
    // The flag follows the lock, so the line comes once per absence: absent for five ticks gives
    // one line, and a program that starts and goes away again gives a second.
    if (!programRuns && !m_programAbsentNoted)
        writeErrorLine(
            QStringLiteral("Orvanto läuft nicht im Programmordner %1; die Liste wartet, bis es dort "
                           "gestartet wird.")
                .arg(m_options.programDir));
    m_programAbsentNoted = !programRuns;
}

void AreaRequestRun::poll()
{
    if (m_ended)
        return;
    // Comes before the test of m_allWritten because outcomes are still to be taken in after the
    // last list. False means end() has already run.
    if (m_options.wait && !watchProgram())
        return;
    if (m_allWritten)
        return;
    switch (m_writer.next()) {
    case AreaListWriter::State::Waiting:
        noteWaiting();
        return;
    case AreaListWriter::State::Through:
        finish();
        return;
    case AreaListWriter::State::Ready:
        break;
    }
    // Taken before the list is in place: a record added later can be the list's.
    const quint64 lastRecord = m_options.wait ? lastListOutcomeNumber(m_options.programDir) : 0;
    try {
        if (!m_writer.write()) {
            noteWaiting(); // another caller's list came in between
            return;
        }
    } catch (const RuntimeError& error) {
        writeErrorLine(
            QStringLiteral("Die Anfrageliste kann nicht geschrieben werden: %1").arg(error.description()));
        end(1);
        return;
    }
    if (m_options.wait) {
        // Registered only after write() succeeded, so a list that never got into place is not
        // waited for.
        m_wait.addWritten(m_writer.listsWritten(), m_writer.listText(), lastRecord);
        m_presence.listWritten(m_clock.elapsed());
    }
    m_waitNoted = false;
    writeErrorLine(QStringLiteral("Liste %1 geschrieben: %2 (%3 von %4 des Gebiets durchgesehen).")
                       .arg(m_writer.listsWritten())
                       .arg(tilesText(m_writer.listTiles()))
                       .arg(germanNumber(m_writer.lists().walked()), germanNumber(m_writer.lists().total())));
    if (m_writer.lists().atEnd())
        finish(); // the program fetches the last list as any other; nothing is left to wait for
}

void AreaRequestRun::finish()
{
    QString done = QStringLiteral("Fertig: %1 in %2 geschrieben")
                       .arg(tilesText(m_writer.tilesWritten()), listsText(m_writer.listsWritten()));
    if (m_options.resume)
        done += QStringLiteral(", %1 schon vorhanden").arg(tilesText(m_writer.skipped()));
    writeErrorLine(done + u'.');
    // With resume and every tile already stored no list is written, so there is no outcome to wait
    // for and the run ends with 0 even with wait.
    if (!m_options.wait || m_writer.listsWritten() == 0) {
        end(0);
        return;
    }
    // Must be set before watchProgram() is called below, which ends the waiting as complete only
    // when it finds this flag. Its result can be ignored, as poll() does nothing more after
    // finish().
    m_allWritten = true;
    writeErrorLine(
        QStringLiteral("Warte, bis Orvanto %1 abgearbeitet hat …")
            .arg(m_writer.listsWritten() == 1 ? QStringLiteral("die Liste") : QStringLiteral("alle Listen")));
    watchProgram();
}

// Takes in the outcomes the program has recorded since, and ends the waiting once every list has
// one, or once no copy of the program has held the folder for the time granted while a list is left.
bool AreaRequestRun::watchProgram()
{
    // The lock is looked at before the records: a copy records a list's outcome before it lets go.
    const bool held = isLockHeld(instanceLockPath(m_options.programDir));
    for (const ListWait::Ended& ended : m_wait.take(readListOutcomes(m_options.programDir)))
        writeErrorLine(listEndedLine(ended));
    // m_allWritten is needed as well: of three lists, the first may have its outcome while the
    // other two are not yet written.
    if (m_allWritten && m_wait.allEnded()) {
        finishWaiting();
        return false;
    }
    const qint64 nowMs = m_clock.elapsed();
    m_presence.note(held, nowMs);
    // A request file in the folder counts as work left even before this run has written a list,
    // because it holds up the first one.
    const bool requestFileThere = !previousListTaken(m_options.programDir);
    const bool leftToDo = requestFileThere || !m_wait.allEnded();
    if (!leftToDo || !m_presence.goneFor(qint64(m_options.waitStartSeconds) * 1000, nowMs))
        return true;
    writeErrorLine(noProgramLine(m_options.programDir, m_wait.waitingList(), requestFileThere));
    end(NoProgram);
    return false;
}

void AreaRequestRun::finishWaiting()
{
    writeErrorLine(waitOutcomeLine(m_wait.stored(), m_wait.notStored()));
    end(m_wait.notStored() == 0 ? 0 : SomeTilesNotStored);
}

QString tileCountReport(const RequestToolOptions& options)
{
    QString report;
    quint64 total = 0;
    for (int zoom = options.zooms.min; zoom <= options.zooms.max; ++zoom) {
        const QList<TileRange> ranges = tileRangesInBox(options.box, zoom);
        quint64 count = AreaLists(ranges).total();
        QString line = QStringLiteral("Zoom %1: ").arg(zoom);
        // Walks the zoom level in lists that are thrown away; only their sizes are added up. With
        // 20 tiles, 8 of them stored, missing becomes 12 and the line reads "12 Kacheln (8 schon
        // vorhanden)". The step size does not affect the sum, so listLimit is not used here.
        if (options.resume) {
            AreaLists walk(ranges);
            TilePresence presence(options.targetDir, options.mapType);
            quint64 missing = 0;
            while (!walk.atEnd())
                missing +=
                    quint64(walk.nextList(maxRequestPieces,
                                          [&](const TileNumber& tile) { return presence.isStored(tile); })
                                .size());
            line += QStringLiteral("%1 (%2 schon vorhanden)")
                        .arg(tilesText(missing), germanNumber(count - missing));
            count = missing;
        } else {
            line += tilesText(count);
        }
        report += line + u'\n';
        total += count;
    }
    // The lists are worked out from the sum, not per zoom, as a run writes all zooms as one
    // sequence: 3 and 5 tiles at a limit of 10 make one list, not two.
    report += QStringLiteral("Gesamt: %1 in %2\n")
                  .arg(tilesText(total), listsText(listsFor(total, options.listLimit)));
    return report;
}
