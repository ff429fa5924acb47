#pragma once

#include <QString>
#include <optional>

// Syntactic check of a directory path; touches no file system. "/" counts as "\". Accepted are
// network paths (\\server\share), drive paths (C:\...) and absolute POSIX paths (/...), with ".."
// steps and hidden components (".cache"), but no empty components, no "." or "..x" components
// that are left over, and none of : * ? < > | " after the start.
bool IsValidPath(const QString& path);

class QObject;

// True when form holds a control (at any depth) named name, exact and case-sensitive, and, when an
// index is given, whose control-array index equals it.
bool ControlExists(const QObject* form, const QString& name, std::optional<int> index = std::nullopt);
