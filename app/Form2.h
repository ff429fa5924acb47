#pragma once

#include "app/ServerListEditor.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// The add-server dialog: a map type, a server URL and the list it goes into. It reaches the main
// window's server lists only through ServerListEditor.
class Form2 final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Form2)

public:
    Form2(ServerListEditor& lists, QWidget* parent);

    // Fills the map type for a request line whose map type has no server yet.
    void prefillForMapType(const QString& mapType);

    void Command2_Click(); // OK
    void Command1_Click(); // Abbrechen

    QLabel* Label2;
    QComboBox* Combo2;
    QLabel* Label1;
    QComboBox* Combo1;
    QCheckBox* Check1;
    QPushButton* Command2;
    QPushButton* Command1;
    QWidget* Picture1;
    QLabel* Label3;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();
    bool acceptInput();

    ServerListEditor& m_lists;
};
