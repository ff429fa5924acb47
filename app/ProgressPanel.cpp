#include "app/ProgressPanel.h"

#include <QHBoxLayout>
#include <QProgressBar>

ProgressPanel::ProgressPanel(QWidget* parent) : QWidget(parent)
{
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_bar->setAlignment(Qt::AlignCenter);
    m_bar->setTextVisible(true);
    m_bar->setFixedHeight(20);
    m_bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); // a long line is cut, never widens
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_bar);
    showFigures(ListFigures{}, ListState{});
}

void ProgressPanel::showFigures(const ListFigures& figures, const ListState& state)
{
    // An empty list that is done counts as full.
    const int maximum = std::max(1, figures.jobs);
    const int value = state.finished && figures.jobs == 0 ? 1 : std::min(figures.done(), maximum);
    if (m_bar->maximum() != maximum)
        m_bar->setRange(0, maximum);
    if (m_bar->value() != value)
        m_bar->setValue(value);
    // The line holds only figures and words, never the bar's own %p, %v or %m fields.
    const QString format = statusLine(figures, state);
    if (m_bar->format() != format)
        m_bar->setFormat(format);
}

QString ProgressPanel::statusText() const
{
    return m_bar->text();
}
