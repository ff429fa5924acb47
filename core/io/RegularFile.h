#pragma once

#include <QString>

// Files at names the programs read by themselves (the INI, the lock, the request file, tiles, a package)
// are opened without blocking: whatever stands there and is not a regular file (a FIFO, a device, a
// socket, a folder, a dangling or looping link) is refused, never opened for its content.

// Whether a symbolic link at the name itself is followed or refused.
enum class Links { Follow, Refuse };

enum class Standing {
    Missing,    // nothing at the name
    Regular,    // a regular file (through a link, with Links::Follow)
    Link,       // a symbolic link (only with Links::Refuse)
    NotRegular, // anything else: a FIFO, device, socket, folder, or a link leading nowhere or in a loop
};

// What stands at path, without opening it.
Standing standingAt(const QString& path, Links links = Links::Follow);

// The German notice for a name where something other than a regular file stands; empty when the name
// holds a regular file or nothing.
QString notRegularNotice(const QString& path, Links links = Links::Follow);

// Opens path for reading: a FIFO cannot hold the open, and the descriptor is checked to be a regular
// file. The descriptor (blocking, close-on-exec), or -1 with errno: ENOENT when nothing is there, EACCES
// and the like from open(2), ELOOP for a link refused or looping, ENODEV for anything else that is not a
// regular file.
int openRegularForReading(const QString& path, Links links = Links::Follow);
