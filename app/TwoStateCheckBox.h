#pragma once

#include <QCheckBox>

// A check box that can show a grey state (set by the program from a stored 2) but that the user only
// ticks and unticks: a click on a grey box ticks it, as a grey box counts as not ticked.
class TwoStateCheckBox final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override
    {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};
