/*
 * Makes the request file's watch once, on first use, and passes later quiet times to it.
 */
#include "app/RequestIntake.h"

RequestFileWatch& RequestIntake::watch(const QString& dir)
{
    if (!m_watch)
        m_watch = std::make_unique<RequestFileWatch>(dir, requestFileName(), m_quietMs);
    return *m_watch;
}

void RequestIntake::setQuietMs(qint64 quietMs)
{
    m_quietMs = quietMs;
    if (m_watch)
        m_watch->setQuietMs(quietMs);
}
