/*
 * Measures how late the event loop serves a 10 ms timer. Each firing notes the wall-clock time and
 * its lateness in memory, then arms the next, and the destructor writes one line per sample. The
 * probe exists only when the environment variable names an output file.
 */
#include "app/TimerProbe.h"

#include <QDateTime>
#include <QFile>

namespace {
constexpr int intervalMs = 10;
constexpr size_t maxSamples = 1 << 20; // about three hours
} // namespace

std::unique_ptr<TimerProbe> TimerProbe::startIfAsked()
{
    const QString file = qEnvironmentVariable("ORVANTO_TIMER_PROBE");
    return file.isEmpty() ? nullptr : std::make_unique<TimerProbe>(file);
}

TimerProbe::TimerProbe(QString file) : m_file(std::move(file))
{
    m_samples.reserve(1 << 16);
    // Single shot, re-armed after each firing, so one long delay counts once and does not shift
    // later due times.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { fired(); });
    m_clock.start();
    arm();
}

TimerProbe::~TimerProbe()
{
    QByteArray text;
    for (const Sample& s : m_samples)
        text +=
            QByteArray::number(s.epochSeconds, 'f', 3) + ' ' + QByteArray::number(s.lateMs, 'f', 3) + '\n';
    QFile out(m_file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(text);
}

void TimerProbe::arm()
{
    // Armed at 5 ms, the timer is due at 15 ms; firing at 18 ms records 3.000.
    m_dueNs = m_clock.nsecsElapsed() + intervalMs * 1000000LL;
    m_timer.start(intervalMs);
}

void TimerProbe::fired()
{
    // Once full, the earliest samples are kept and later ones dropped.
    if (m_samples.size() < maxSamples)
        m_samples.push_back(
            {QDateTime::currentMSecsSinceEpoch() / 1000.0, double(m_clock.nsecsElapsed() - m_dueNs) / 1e6});
    arm();
}
