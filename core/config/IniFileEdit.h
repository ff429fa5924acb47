#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// One whole-file edit of the configuration file that never overwrites a change it has not seen: the
// edit is applied to the file's text, and just before the new file takes its place the file is
// compared with what was read. When another program changed it meanwhile, it is read again and the
// edit is applied to what it holds now.
namespace IniFileEdit {

// The text for the profile engine (UTF-8, without a mark), and what the edit makes of it.
using Edit = std::function<QByteArray(const QByteArray& text)>;

// The file's bytes as they stand; empty with exists false when there is none. Throws RuntimeError
// when it cannot be read, and for a file over the size limit.
struct State {
    bool exists = false;
    QByteArray bytes;
    bool operator==(const State& other) const = default;
};
State readState(const QString& path);

// Applies edit and replaces the file whole (temporary file, then rename) in the file's own encoding,
// only when the text changes; a missing file is created. A file holding a URL with a password is
// written readable by its owner only. Throws RuntimeError (and leaves the file as it was) when it is
// read-only, cannot be written back as it stands, or the write fails. True when it was written.
bool edit(const QString& path, const Edit& edit);

// The test's way in: runs between the edit and the comparison before the write.
void setBeforeCompareHook(std::function<void()> hook);

} // namespace IniFileEdit
