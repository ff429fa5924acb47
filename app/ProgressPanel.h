#pragma once

#include "core/progress/ListProgress.h"

#include <QProgressBar>
#include <QWidget>

// Progress bar that can show the failed share of a finished list as a segment of its own colour at
// the end of the bar, beside the stored share in the style's own colour.
class ListProgressBar final : public QProgressBar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListProgressBar)
    Q_PROPERTY(double failedShare READ failedShare)

public:
    using QProgressBar::QProgressBar;

    // 0 draws the plain bar; otherwise the bar is drawn full with that share of it in failedColour().
    void setFailedShare(double share);
    double failedShare() const { return m_failedShare; }
    static QColor failedColour();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_failedShare = 0;
};

// Progress bar of the current request list, with its status line written across the bar.
class ProgressPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressPanel)

public:
    explicit ProgressPanel(QWidget* parent = nullptr);

    void showFigures(const ListFigures& figures, const ListState& state);
    QString statusText() const;
    ListProgressBar* bar() const { return m_bar; }

private:
    ListProgressBar* m_bar;
};
