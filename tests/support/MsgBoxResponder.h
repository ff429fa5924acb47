#pragma once

#include "app/Desktop.h"

#include <QList>
#include <QMessageBox>

// Answers message boxes from a queue and records every box shown. A box with no answer queued, or
// an answer left over at the end, fails the test (checked by verifyDone and in the destructor).
class MsgBoxResponder final {
public:
    MsgBoxResponder();
    ~MsgBoxResponder();
    MsgBoxResponder(const MsgBoxResponder&) = delete;
    MsgBoxResponder& operator=(const MsgBoxResponder&) = delete;

    void answer(QMessageBox::StandardButton button) { m_answers.append(button); }
    // Boxes shown so far, oldest first.
    const QList<Desktop::MsgBoxRequest>& boxes() const { return m_boxes; }
    QStringList texts() const;
    bool unexpectedBox() const { return m_unexpected; }
    // True when every queued answer was used and no box came without one.
    bool done() const { return m_answers.isEmpty() && !m_unexpected; }
    void clear()
    {
        m_boxes.clear();
        m_unexpected = false;
    }

private:
    QList<QMessageBox::StandardButton> m_answers;
    QList<Desktop::MsgBoxRequest> m_boxes;
    bool m_unexpected = false;
};
