/*
 * Runs one URL transfer at a time on the shared CurlMulti engine and keeps its outcome for the
 * receiver to read. setHTML() starts a transfer and holds its id in m_transfer, where 0 means
 * none. The callback first stores status, validity and body or error, then emits one signal, so a
 * slot already sees the new values. Cancelling and replacing a transfer both work through that id.
 */
#include "core/transfer/Download.h"

#include "core/transfer/CurlMulti.h"
#include "core/transfer/TransferFailure.h"

#include <utility>

namespace {

// Tests timedOut first, since failureKindOf() counts a time-out as Transient and the distinction
// would be lost; Final becomes Error.
Download::Failure failureOf(const TransferResult& result)
{
    if (result.timedOut)
        return Download::Failure::TimedOut;
    switch (failureKindOf(result)) {
    case FailureKind::NoSocket:
        return Download::Failure::NoSocket;
    case FailureKind::PauseAsked:
        return Download::Failure::PauseAsked;
    case FailureKind::Transient:
        return Download::Failure::Transient;
    case FailureKind::Final:
        break;
    }
    return Download::Failure::Error;
}

} // namespace

Download::Download(QObject* parent) : QObject(parent) {}

Download::~Download()
{
    abandon();
}

void Download::setHTML(const QString& url)
{
    m_url = url;
    // Returns before abandon(), so an empty URL changes url() but leaves a running transfer going.
    if (url.isEmpty())
        return;
    abandon();
    const auto done = [this](CurlMulti::TransferId id, TransferResult& result) {
        if (id != m_transfer)
            return; // abandoned or replaced meanwhile
        m_transfer = 0;
        m_http = result.http;
        // An FTP reply code such as 226 is no HTTP status and is stored as 0.
        m_lastStatus = result.http ? int(result.responseCode) : 0;
        m_retryAfterSeconds = result.retryAfterSeconds;
        m_validity = result.validity;
        if (result.ok) {
            m_lastError.clear();
            m_lastFailure = Failure::None;
            m_data = std::move(result.body);
            m_lastModified = result.lastModified;
            emit HTMLComplete(m_data); // last statement: the receiver may unload this element
        } else if (result.notModified) {
            m_lastError.clear();
            m_lastFailure = Failure::None;
            emit HTMLNotModified(); // last statement, as above
        } else {
            m_lastError = result.error;
            m_failureReason = transferFailureReason(result);
            m_lastFailure = failureOf(result);
            emit HTMLError(); // last statement, as above
        }
    };
    m_transfer = CurlMulti::instance().start(url, this, done, m_timeoutMs, m_condition, m_laneKey);
}

bool Download::answerArrived()
{
    return m_transfer != 0 && CurlMulti::instance().takeUpArrived(m_transfer);
}

void Download::abandon()
{
    if (m_transfer == 0)
        return;
    // m_transfer is already 0 when cancel() runs, so isRunning() is false by then and a second
    // abandon() does nothing.
    CurlMulti::cancel(std::exchange(m_transfer, 0));
}

void Download::reset()
{
    abandon();
    m_url.clear();
    m_tag.clear();
    m_data.clear();
    m_lastError.clear();
    m_failureReason.clear();
    m_lastFailure = Failure::None;
    m_timeoutMs = 0;
    m_laneKey = 0;
    m_condition = {};
    m_lastModified.reset();
    m_validity = {};
    m_http = false;
    m_lastStatus = 0;
    m_retryAfterSeconds.reset();
}
