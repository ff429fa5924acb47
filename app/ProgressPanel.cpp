#include "app/ProgressPanel.h"

#include <QHBoxLayout>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

void ListProgressBar::setFailedShare(double share)
{
    share = std::clamp(share, 0.0, 1.0);
    if (share == m_failedShare)
        return;
    m_failedShare = share;
    update();
}

QColor ListProgressBar::failedColour()
{
    return QColor(200, 55, 45);
}

void ListProgressBar::paintEvent(QPaintEvent* event)
{
    if (m_failedShare <= 0) {
        QProgressBar::paintEvent(event);
        return;
    }
    // The style draws the chunk twice over the whole bar: once in the failed colour, then in its own
    // colour clipped to the stored share, so both shares keep the style's look and meet at a sharp edge.
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.progress = option.maximum;
    QStyleOptionProgressBar element = option;
    element.rect = style()->subElementRect(QStyle::SE_ProgressBarGroove, &option, this);
    painter.drawControl(QStyle::CE_ProgressBarGroove, element);

    element.rect = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    QStyleOptionProgressBar failed = element;
    failed.palette.setColor(QPalette::Highlight, failedColour());
    painter.drawControl(QStyle::CE_ProgressBarContents, failed);
    const int storedWidth = qRound(element.rect.width() * (1 - m_failedShare));
    if (storedWidth > 0) {
        const QRect stored(element.rect.x(), element.rect.y(), storedWidth, element.rect.height());
        painter.save();
        painter.setClipRect(QStyle::visualRect(layoutDirection(), element.rect, stored));
        painter.drawControl(QStyle::CE_ProgressBarContents, element);
        painter.restore();
    }

    if (option.textVisible) {
        element.rect = style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, this);
        painter.drawControl(QStyle::CE_ProgressBarLabel, element);
    }
}

ProgressPanel::ProgressPanel(QWidget* parent) : QWidget(parent)
{
    m_bar = new ListProgressBar(this);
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
    const ListDisplay display = listDisplay(figures, state);
    // An empty list that is done counts as full.
    const int maximum = std::max(1, figures.jobs);
    const int value = state.finished && figures.jobs == 0 ? 1 : std::min(figures.done(), maximum);
    if (m_bar->maximum() != maximum)
        m_bar->setRange(0, maximum);
    if (m_bar->value() != value)
        m_bar->setValue(value);
    // The line holds only figures and words, never the bar's own %p, %v or %m fields.
    if (m_bar->format() != display.line)
        m_bar->setFormat(display.line);
    m_bar->setFailedShare(display.failedShare);
    if (m_bar->toolTip() != display.toolTip)
        m_bar->setToolTip(display.toolTip);
}

QString ProgressPanel::statusText() const
{
    return m_bar->text();
}
