#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// File names and arguments are UTF-8 here. A name in another encoding (a Latin-1 folder name) cannot
// be kept: decoded, it would name another file.
bool isValidUtf8(const QByteArray& bytes);

// The German notice for the first name of the program's own path or its arguments that is not UTF-8,
// showing it as far as it can be shown; empty when every name is fine.
QString undecodableNameNotice(const QByteArray& programPath, const QList<QByteArray>& arguments);

// The same for the arguments alone, without the program's closing sentence; for the companion tools.
QString undecodableArgumentNotice(const QList<QByteArray>& arguments);

// For the companion tools: true, after the line "tool: notice" on standard error, when one of the
// arguments is not UTF-8 (a name that would be written as another name).
bool refusesUndecodableArguments(const QString& tool, int argc, char** argv);
