#include "app/ProgressPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

ProgressPanel::ProgressPanel(QWidget* parent) : QWidget(parent)
{
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_bar->setFormat(QStringLiteral("%p %"));
    m_bar->setFixedSize(150, 18);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_bar);
    row->addWidget(m_status, 1);
    showFigures(ListFigures{}, ListState{});
}

void ProgressPanel::showFigures(const ListFigures& figures, const ListState& state)
{
    // An empty list that is done counts as full.
    const int maximum = std::max(1, figures.Jobs);
    const int value = state.finished && figures.Jobs == 0 ? 1 : std::min(figures.done(), maximum);
    if (m_bar->maximum() != maximum)
        m_bar->setRange(0, maximum);
    if (m_bar->value() != value)
        m_bar->setValue(value);
    const QString line = StatusLine(figures, state);
    if (m_status->text() != line)
        m_status->setText(line);
}

QString ProgressPanel::statusText() const
{
    return m_status->text();
}
