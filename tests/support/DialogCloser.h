#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QDialog;
class QTimer;

// Handles every modal dialog that opens while it lives: runs the action on it (by default it is
// cancelled) and counts it. Message boxes go through MsgBoxResponder instead.
class DialogCloser final : public QObject {
    Q_OBJECT

public:
    using Action = std::function<void(QDialog*)>;
    explicit DialogCloser(Action action = {});
    ~DialogCloser() override;

    int count() const { return m_count; }

private:
    void check();

    Action m_action;
    QTimer* m_timer;
    QDialog* m_last = nullptr;
    int m_count = 0;
};
