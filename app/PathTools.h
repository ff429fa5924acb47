#pragma once

#include <QString>

// Syntactic check of a directory path; touches no file system. "/" counts as "\". Accepted are
// network paths (\\server\share), drive paths (C:\...) and absolute POSIX paths (/...), with ".."
// steps and hidden components (".cache"), but no empty components, no "." or "..x" components
// that are left over, and none of : * ? < > | " after the start.
bool IsValidPath(const QString& path);
