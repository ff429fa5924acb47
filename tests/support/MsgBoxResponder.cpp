/*
 * Installs itself as the Desktop message box handler and answers from the queue, first in, first
 * out.
 */
#include "support/MsgBoxResponder.h"

#include <QtTest>

MsgBoxResponder::MsgBoxResponder()
{
    Desktop::setMsgBoxHandler([this](const Desktop::MsgBoxRequest& request) {
        m_boxes.append(request);
        if (m_answers.isEmpty()) {
            m_unexpected = true;
            qWarning("Unexpected message box: %s", qPrintable(request.text));
            // The caller still needs a button, so an unplanned box counts as cancelled and
            // m_unexpected records it.
            return QMessageBox::Cancel;
        }
        return m_answers.takeFirst();
    });
}

MsgBoxResponder::~MsgBoxResponder()
{
    // The handler holds this object's address, so it must go before the object does.
    Desktop::setMsgBoxHandler({});
    if (!m_answers.isEmpty())
        qWarning("MsgBoxResponder: %lld answers left over", static_cast<long long>(m_answers.size()));
}

QStringList MsgBoxResponder::texts() const
{
    QStringList list;
    for (const auto& box : m_boxes)
        list.append(box.text);
    return list;
}
