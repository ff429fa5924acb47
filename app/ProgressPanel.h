#pragma once

#include "core/text/ListProgress.h"

#include <QWidget>

class QProgressBar;

// Progress bar of the current request list, with its status line written across the bar.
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
};
