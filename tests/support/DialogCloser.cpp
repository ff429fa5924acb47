/*
 * Polls every 5 ms for the active modal dialog, whose own event loop keeps the timer firing.
 */
#include "support/DialogCloser.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

DialogCloser::DialogCloser(Action action) : m_action(std::move(action)), m_timer(new QTimer(this))
{
    m_timer->setInterval(5);
    connect(m_timer, &QTimer::timeout, this, &DialogCloser::check);
    m_timer->start();
}

DialogCloser::~DialogCloser() = default;

void DialogCloser::check()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // While m_action runs an event loop of its own, m_last keeps a nested poll from handling the
    // same dialog twice.
    if (!dialog || !dialog->isVisible() || dialog == m_last)
        return;
    m_last = dialog;
    ++m_count;
    if (m_action)
        m_action(dialog);
    else
        dialog->reject();
    m_last = nullptr;
}
