#pragma once

#include "app/ListProgress.h"

#include <QWidget>

class QLabel;
class QProgressBar;

// Progress bar and status line of the current request list.
class ProgressPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressPanel)

public:
    explicit ProgressPanel(QWidget* parent = nullptr);

    void showFigures(const ListFigures& figures, const ListState& state);
    QString statusText() const;
    QProgressBar* bar() const { return m_bar; }

private:
    QProgressBar* m_bar;
    QLabel* m_status;
};
