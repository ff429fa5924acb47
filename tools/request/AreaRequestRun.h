#pragma once

#include "core/fetch/AreaListWriter.h"
#include "core/fetch/ListWait.h"
#include "request/RequestToolOptions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Writes the area's tiles as successive request lists: each one as soon as the program has deleted
// the previous list (the first one as soon as no request file is there), progress on standard
// error. finished(status) follows the last list written (0), a list that cannot be written (1) or
// stop() (1). With wait, it follows the program's outcome of every list written instead: 0 every
// tile stored, 3 some not, 5 no copy of the program held the folder while a list was left to do.
class AreaRequestRun final : public QObject {
    Q_OBJECT

public:
    explicit AreaRequestRun(const RequestToolOptions& options, QObject* parent = nullptr);

    void start();
    void stop();

signals:
    void finished(int status);

private:
    void poll();
    void noteWaiting();
    void finish();
    void end(int status);
    bool watchProgram(); // false when the waiting has ended
    void finishWaiting();

    RequestToolOptions m_options;
    AreaListWriter m_writer;
    QTimer m_poll;
    bool m_waitNoted = false;
    bool m_programAbsentNoted = false;
    bool m_ended = false;
    // --wait
    ListWait m_wait;
    QElapsedTimer m_clock;
    ProgramPresence m_presence{0};
    bool m_allWritten = false;
};

// Exit statuses of orvanto-request beyond 0, 1 and 2.
enum RequestToolStatus : int {
    SomeTilesNotStored = 3, // as the program's own status
    NoProgram = 5,          // --wait: no copy of the program holds the folder, a list is left to do
};

// The --count report: tiles per zoom and in all; with resume, those not stored yet.
QString tileCountReport(const RequestToolOptions& options);
