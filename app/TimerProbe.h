#pragma once

// For the benchmark: with ORVANTO_TIMER_PROBE=FILE in the environment, a single-shot timer is posted
// on the window's thread every 10 ms and how late each one fires is kept; when the probe is destroyed
// each sample is written to FILE as "<epoch seconds> <milliseconds late>", one a line. Without the
// variable nothing runs.

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

class TimerProbe final {
public:
    static std::unique_ptr<TimerProbe> startIfAsked();
    explicit TimerProbe(QString file);
    ~TimerProbe();

private:
    struct Sample {
        double epochSeconds;
        double lateMs;
    };

    void arm();
    void fired();

    QString m_file;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_dueNs = 0;
    std::vector<Sample> m_samples;
};
