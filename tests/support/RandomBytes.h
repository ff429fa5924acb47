#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// Bytes that look like no format, the same for the same seed in every run.
inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}
