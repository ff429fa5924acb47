#pragma once

#include <QString>
#include <QStringList>

// What the command line of orvanto-server asks for.
struct ServerToolOptions {
    enum class Action { List, Add, Remove, Up, Down, Set, Help, Version };
    Action action = Action::List;
    QString programDir; // absolute, ends with "/"
    QString mapType;    // add
    QString url;        // add
    bool preferred = false;
    int number = 0; // remove, up, down: as list shows it, from 1
    QString key;    // set: as the program writes it
    QString value;
    QString error; // why the arguments were refused (one German line)
};

// Reads the arguments (without the program name). toolDir is the folder the tool sits in, the
// program folder when --dir is not given.
ServerToolOptions parseServerToolOptions(const QStringList& arguments, const QString& toolDir);

QString serverToolHelp();
QString serverToolVersion();
