#pragma once

#include <QByteArray>
#include <QString>

// The content of a whole file, read as the program reads its files; empty when it cannot be read.
QByteArray readFile(const QString& path);
