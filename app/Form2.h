#pragma once

#include "app/ServerListEditor.h"

#include <QDialog>

#include "ui_Form2.h"

// The add-server dialog: a map type, a server URL and the list it goes into. Its widgets come from
// Form2.ui, under their control names; it reaches the main window's server lists only through
// ServerListEditor.
class Form2 final : public QDialog, public Ui::Form2 {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Form2)

public:
    Form2(ServerListEditor& lists, QWidget* parent);

    // Fills the map type for a request line whose map type has no server yet.
    void prefillForMapType(const QString& mapType);

    void Command2_Click(); // OK
    void Command1_Click(); // Abbrechen

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();
    bool acceptInput();

    ServerListEditor& m_lists;
};
