#pragma once

#include <QString>

// Texts that every program of the suite shares, so that all of them speak alike.

// What --version prints: the program's name, a blank, the version and a line end.
QString versionLine(const QString& program);

// The refusal of an argument the program does not know, without the program's name.
QString unknownArgument(const QString& argument);

// An option given without its value, and one given twice.
QString missingValue(const QString& option);
QString givenTwice(const QString& option);

// A refusal of the arguments with the pointer to the help appended.
QString withHelpHint(const QString& refusal);
