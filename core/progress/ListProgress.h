#pragma once

#include "core/servers/ServerFigures.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <algorithm>
#include <optional>

// Outcomes of the jobs of the current request list.
struct ListFigures {
    int jobs = 0;      // jobs of the list
    int completed = 0; // jobs finished by an answer, whether a tile was stored or not
    int stored = 0;    // tiles written
    int givenUp = 0;   // jobs dropped without an answer: every server failed, or none serves the map type
    int refused = 0;   // lines of the list that did not become jobs

    int done() const { return completed + givenUp; }
    int discarded() const { return completed - stored; }
    // Lines of the list that did not end as a stored tile: given up, refused or discarded.
    int failed() const { return std::max(0, jobs + refused - stored); }
};

// Tiles per second over the last spanMs of samples of the done count.
class RateWindow final {
public:
    explicit RateWindow(qint64 spanMs = 5000) : m_spanMs(spanMs) {}

    void clear() { m_samples.clear(); }
    // Adds a sample; times must not decrease.
    void add(qint64 nowMs, int done);
    double perSecond() const;

private:
    struct Sample {
        qint64 ms;
        int done;
    };
    qint64 m_spanMs;
    QList<Sample> m_samples;
};

// Whole seconds until remaining tiles are done at perSecond, rounded up; nothing while the rate is
// unknown (zero or less).
std::optional<qint64> secondsLeft(int remaining, double perSecond);

// "0:05", "1:28", "1:02:03".
QString durationText(qint64 seconds);

// "38", "2,5", "0".
QString rateText(double perSecond);

// Status line of the progress panel. A running list shows the current rate and the time left, a
// finished one its mean rate and its duration; a finished one with failed lines how many of its lines
// were stored and how many failed, and its duration.
struct ListState {
    bool exists = false;   // a list was read since the start
    bool finished = false; // every job done and nothing running
    double perSecond = 0;  // current rate, or the mean rate of a finished list
    qint64 elapsedMs = 0;  // since the list was read
};
QString statusLine(const ListFigures& figures, const ListState& state);

// What the progress panel shows of a list: its status line and, once it is finished with failed lines,
// their share of the bar and a tooltip naming the file they are written to.
struct ListDisplay {
    QString line;
    bool failures = false;  // finished, and some lines did not end as a stored tile
    double failedShare = 0; // of the list's lines, 0 without failures
    QString toolTip;        // empty without failures
};
ListDisplay listDisplay(const ListFigures& figures, const ListState& state);

// The figures and rate of one request list, on a clock the caller passes in.
struct ListProgress {
    ListFigures figures;
    RateWindow rate;
    qint64 startedMs = -1; // -1 before the first list
    qint64 finishedMs = -1;

    // A new list of that many jobs and refused lines, all counted from this moment on.
    void start(qint64 nowMs, int jobs, int refused = 0);
    // Takes a sample at nowMs and the state of the list for the status line.
    ListState update(qint64 nowMs, bool finished);
};

// What the window shows of the runs: the current list's progress and every server entry's figures, on
// one clock since the start of the program.
struct RunFigures {
    RunFigures() { clock.start(); }
    qint64 nowMs() const { return clock.elapsed(); }

    QElapsedTimer clock;
    ListProgress list;
    ServerFigures servers;
};

// Every line of the list ended as a stored tile.
inline bool everyLineStored(const ListFigures& figures)
{
    return figures.refused == 0 && figures.stored >= figures.jobs;
}

// One line for a caller without a display, at the end of each list.
QString listSummaryLine(const ListFigures& figures, qint64 elapsedMs);

// What a run tells its caller through its exit status.
enum class ExitStatus : int {
    Done = 0,         // every line of every list was stored, or the user or a signal ended the run
    CouldNotWork = 1, // the program could not start or work
    NotAllStored = 3, // some line ended as no stored tile
    OtherCopy = 4,    // another copy holds the program folder
};

// The lists of a run, for its exit status.
class RunOutcome final {
public:
    void addList(const ListFigures& figures) { m_everyLineStored &= ::everyLineStored(figures); }
    void addUnreadableList() { m_everyLineStored = false; }
    bool everyLineStored() const { return m_everyLineStored; }

private:
    bool m_everyLineStored = true;
};

ExitStatus runExitStatus(bool couldNotWork, bool endedOnRequest, bool everyLineStored);
