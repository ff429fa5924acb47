#pragma once

#include <QByteArray>
#include <QString>

#include "core/io/RegularFile.h"

// Whole-file reads and writes, with one mapping of failures to run-time errors for every file the
// program reads or writes (the INI, the request file, tiles and converted tiles).

// Reads the whole file. Throws RuntimeError: FileNotFound when it does not exist, PermissionDenied
// when it cannot be opened, PathFileAccessError when it is no regular file (never waiting on a FIFO)
// or reading fails.
QByteArray readFileWhole(const QString& path);

// Largest request file or INI the program reads; they come from outside and are read whole.
constexpr qint64 inputFileSizeLimit = 16 * 1024 * 1024;

// Reads the whole file as above; a file larger than sizeLimit throws PathFileAccessError, the failure
// of a file that cannot be read, and so does a symbolic link at path with Links::Refuse.
QByteArray readFileWhole(const QString& path, qint64 sizeLimit, Links links = Links::Follow);

// Whether the data must be on the disk before the file takes the place of the old one. The INI is
// synced (and keeps the permissions the user gave it): the server lists cannot be had again. Tiles
// are not: a lost tile is simply fetched again, and a sync on the event loop would hold up every
// transfer.
enum class Durability { Relaxed, Synced };

// The RuntimeError number of a failed write with this errno: DiskFull for a full disk, quota or
// file-size limit, PermissionDenied, otherwise PathFileAccessError.
int runtimeErrorOfWrite(int error);

// Writes data as the whole new content of path: a temporary file beside it, then a rename over the
// old file, so readers see the old content or the new one whole. Throws RuntimeError (DiskFull for a
// full disk, quota or file-size limit, PermissionDenied, otherwise PathFileAccessError) and leaves an
// older file of that name as it was.
void writeFileWhole(const QString& path, const QByteArray& data, Durability durability);

// Who may read the file written: as before (a new file: everyone), or its owner only, for a file
// that holds a secret.
enum class Readers { AsBefore, OwnerOnly };
void writeFileWhole(const QString& path, const QByteArray& data, Durability durability, Readers readers);

// As writeFileWhole, but never in place of a file: false, and nothing written, when a file of that
// name is there (also one that appears while the data is written).
bool writeFileWholeIfAbsent(const QString& path, const QByteArray& data, Durability durability);
