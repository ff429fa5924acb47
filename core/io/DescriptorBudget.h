#pragma once

#include <QtGlobal>

// Open-file descriptors and how many of them transfers may hold. Qt and GLib need descriptors of
// their own at any moment (a thread of Qt's paint pool opens an eventfd, and GLib aborts the process
// when it cannot), and every tile written needs one; so transfers leave a reserve free.

// Raises the soft limit of open files to the hard limit. Does nothing where that fails.
void raiseOpenFileLimit();

// The soft limit of open files, or -1 when there is none.
qint64 openFileLimit();

// Descriptors this process holds open at the moment.
int openDescriptorCount();

// Descriptors kept free of sockets when the limit leaves room for them.
inline constexpr int reservedDescriptors = 128;

// How many sockets transfers may hold, given the soft limit (-1: none) and the descriptors held
// without them. Half of what is left is kept free when that is less than the reserve; at least one.
int socketBudget(qint64 softLimit, int descriptorsInUse);
