#pragma once

#include <QLocale>
#include <QString>

// Removes blanks (spaces) at both ends; tabs and line breaks are part of the text.
inline QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

// A count with German digit grouping: 1.000.000.
inline QString germanNumber(quint64 value)
{
    return QLocale(QLocale::German).toString(value);
}

// Upper case character by character, so the text keeps its length: "ß" stays "ß" (QString::toUpper
// would make it "SS", and "Straße" equal to "STRASSE").
inline QString upperEachCharacter(QString text)
{
    for (QChar& c : text)
        c = c.toUpper();
    return text;
}
