/*
 * Turns the counters of a request list and times passed in by the caller into German progress
 * texts, a closing summary and an exit status. A list begins with start, which resets the counters
 * and the rate window; each update then samples the done count and returns a ListState. statusLine
 * and listDisplay format that state together with the same figures, so both must come from the
 * same moment.
 */
#include "core/progress/ListProgress.h"

#include "core/text/TextTools.h"

#include <cmath>

namespace {

// A figure of a list as the texts show it, with German digit grouping.
QString count(int figure)
{
    // A negative figure would wrap to a huge number as quint64, so it is shown as 0.
    return germanNumber(quint64(std::max(0, figure)));
}

} // namespace

// With a span of 5000 ms and samples every 1000 ms from 0, the call at 6000 drops the sample at 0,
// since the one at 1000 already reaches the start of the span. Two samples stay in any case, so
// updates further apart than the span still give a rate.
void RateWindow::add(qint64 nowMs, int done)
{
    m_samples.append(Sample{nowMs, done});
    // Keep the newest sample at or before the start of the span, so the span is covered whole.
    while (m_samples.size() > 2 && m_samples.at(1).ms <= nowMs - m_spanMs)
        m_samples.removeFirst();
}

double RateWindow::perSecond() const
{
    if (m_samples.size() < 2)
        return 0;
    const Sample& first = m_samples.constFirst();
    const Sample& last = m_samples.constLast();
    // Two samples within the same millisecond would divide by zero.
    if (last.ms <= first.ms)
        return 0;
    return (last.done - first.done) * 1000.0 / double(last.ms - first.ms);
}

std::optional<qint64> secondsLeft(int remaining, double perSecond)
{
    // Tested before the rate, so a list with nothing left gives 0 even while the rate is unknown.
    if (remaining <= 0)
        return 0;
    // Written as a negation so that NaN counts as unknown too.
    if (!(perSecond > 0))
        return std::nullopt;
    // 10 tiles at 4 per second take 2.5 s and give 3. The small deduction keeps a quotient that
    // rounding error lifted just above a whole number from gaining a second.
    return static_cast<qint64>(std::ceil(remaining / perSecond - 1e-9));
}

QString durationText(qint64 seconds)
{
    // 3725 s becomes "1:02:05"; without hours the minutes are not padded, so 65 s becomes "1:05".
    seconds = std::max<qint64>(0, seconds);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString secondsText = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secondsText);
    return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
}

QString rateText(double perSecond)
{
    if (!(perSecond > 0))
        return QStringLiteral("0");
    // One decimal would round 9.95 and above to "10,0", so whole numbers start here, not at 10.
    if (perSecond >= 9.95)
        return germanNumber(quint64(std::llround(perSecond)));
    return QString::number(perSecond, 'f', 1).replace(u'.', u',');
}

QString statusLine(const ListFigures& figures, const ListState& state)
{
    if (!state.exists)
        return QStringLiteral("Keine Liste");
    // Rounds to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
    const QString duration = QStringLiteral("Dauer ") + durationText((state.elapsedMs + 500) / 1000);
    if (state.finished && figures.failed() > 0)
        return QStringLiteral("Fertig mit Fehlern: %1 von %2 gespeichert, %3 fehlgeschlagen · ")
                   .arg(count(figures.stored), count(figures.jobs + figures.refused),
                        count(figures.failed())) +
               duration;
    QStringList parts;
    parts << QStringLiteral("%1 / %2 Kacheln").arg(count(figures.done()), count(figures.jobs))
          << rateText(state.perSecond) + QStringLiteral(" Kacheln/s")
          << QStringLiteral("%1 Fehler").arg(count(figures.givenUp));
    if (figures.discarded() > 0)
        parts << QStringLiteral("%1 verworfen").arg(count(figures.discarded()));
    if (state.finished) {
        parts << duration;
        return QStringLiteral("Fertig: ") + parts.join(QStringLiteral(" · "));
    }
    // The time left is omitted while the rate is zero, as at the start or during a stall longer
    // than the span.
    if (const std::optional<qint64> left = secondsLeft(figures.jobs - figures.done(), state.perSecond))
        parts << QStringLiteral("noch ca. ") + durationText(*left);
    return parts.join(QStringLiteral(" · "));
}

ListDisplay listDisplay(const ListFigures& figures, const ListState& state)
{
    ListDisplay display;
    display.line = statusLine(figures, state);
    const int failed = figures.failed();
    if (!state.exists || !state.finished || failed == 0)
        return display;
    display.failures = true;
    // Refused lines count as well: 100 jobs, 5 refused and 95 stored make 10 failed of 105. A
    // failure implies at least one line, so the divisor is not zero.
    display.failedShare = failed / double(figures.jobs + figures.refused);
    display.toolTip =
        QStringLiteral("Die fehlgeschlagenen Zeilen stehen in gettiles.failed im Programmordner.");
    return display;
}

void ListProgress::start(qint64 nowMs, int jobs, int refused)
{
    figures = ListFigures{};
    figures.jobs = jobs;
    figures.refused = refused;
    rate.clear();
    // This zero sample anchors the window, so the first update at a later time already has a rate.
    rate.add(nowMs, 0);
    startedMs = nowMs;
    finishedMs = -1;
}

ListState ListProgress::update(qint64 nowMs, bool finished)
{
    ListState state;
    state.exists = startedMs >= 0;
    if (!state.exists)
        return state;
    // The end is fixed at the first finished update, so later calls do not lengthen the duration;
    // a list that runs again clears it.
    if (finished && finishedMs < 0)
        finishedMs = nowMs;
    else if (!finished)
        finishedMs = -1;
    state.finished = finished;
    if (finished) {
        state.elapsedMs = finishedMs - startedMs;
        // The mean covers the whole run, not the window: 600 tiles in 30000 ms are 20 per second.
        state.perSecond = state.elapsedMs > 0 ? figures.done() * 1000.0 / double(state.elapsedMs) : 0;
    } else {
        rate.add(nowMs, figures.done());
        state.elapsedMs = nowMs - startedMs;
        state.perSecond = rate.perSecond();
    }
    return state;
}

QString listSummaryLine(const ListFigures& figures, qint64 elapsedMs)
{
    return QStringLiteral("Liste fertig: %1 von %2 Kacheln gespeichert, %3 aufgegeben, %4 abgelehnt, "
                          "%5 verworfen, Dauer %6")
        .arg(count(figures.stored), count(figures.jobs + figures.refused), count(figures.givenUp),
             count(figures.refused), count(figures.discarded()), durationText((elapsedMs + 500) / 1000));
}

ExitStatus runExitStatus(bool couldNotWork, bool endedOnRequest, bool everyLineStored)
{
    // Order matters: a failure to work outranks everything, and a requested end counts as Done
    // even with lines left unstored.
    if (couldNotWork)
        return ExitStatus::CouldNotWork;
    if (endedOnRequest || everyLineStored)
        return ExitStatus::Done;
    return ExitStatus::NotAllStored;
}
