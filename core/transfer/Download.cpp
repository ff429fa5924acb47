#include "core/transfer/Download.h"

#include "core/transfer/CurlMulti.h"

#include <utility>

Download::Download(QObject* parent) : QObject(parent) {}

Download::~Download()
{
    abandon();
}

void Download::setHTML(const QString& url)
{
    m_url = url;
    if (url.isEmpty())
        return;
    abandon();
    m_transfer =
        CurlMulti::instance().start(url, this, [this](CurlMulti::TransferId id, TransferResult& result) {
            if (id != m_transfer)
                return; // abandoned or replaced meanwhile
            m_transfer = 0;
            if (result.ok) {
                m_lastError.clear();
                m_data = std::move(result.body);
                emit HTMLComplete(m_data); // last statement: the receiver may unload this element
            } else {
                m_lastError = result.error;
                emit HTMLError(); // last statement, as above
            }
        });
}

void Download::abandon()
{
    if (m_transfer == 0)
        return;
    CurlMulti::cancel(std::exchange(m_transfer, 0));
}
