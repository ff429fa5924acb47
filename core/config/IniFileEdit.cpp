#include "core/config/IniFileEdit.h"

#include "core/config/IniEncoding.h"
#include "core/errors/RuntimeError.h"
#include "core/io/WholeFile.h"
#include "core/text/UrlPassword.h"

#include <QFileInfo>

namespace IniFileEdit {
namespace {

std::function<void()>& beforeCompare()
{
    static std::function<void()> hook;
    return hook;
}

// A file without any write permission counts as read-only, even for a user the system would let
// write it.
bool isReadOnly(const QFileInfo& info)
{
    constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

// Enough for any number of programs editing in turn; a file that changes on every look is left alone.
constexpr int maxAttempts = 20;

} // namespace

State readState(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    return {true, readFileWhole(path, inputFileSizeLimit)};
}

bool edit(const QString& path, const Edit& edit)
{
    State seen = readState(path);
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        const profile::DecodedFile before =
            seen.exists ? profile::decodeFile(seen.bytes) : profile::DecodedFile{};
        const QByteArray after = edit(before.text);
        if (after == before.text)
            return false;
        const QFileInfo info(path);
        if (seen.exists && isReadOnly(info))
            throw RuntimeError(RuntimeError::PermissionDenied, path);
        if (!before.exact)
            throw RuntimeError(RuntimeError::PathFileAccessError, path);
        if (beforeCompare())
            beforeCompare()();
        State now = readState(path);
        if (now != seen) {
            seen = std::move(now); // changed meanwhile: the edit goes onto what it holds now
            continue;
        }
        // A server URL may carry a password: such a file is for its owner's eyes only.
        writeFileWhole(path, profile::encodeFile(before.encoding, after), Durability::Synced,
                       holdsUrlPassword(after) ? Readers::OwnerOnly : Readers::AsBefore);
        return true;
    }
    throw RuntimeError(RuntimeError::PathFileAccessError, path);
}

void setBeforeCompareHook(std::function<void()> hook)
{
    beforeCompare() = std::move(hook);
}

} // namespace IniFileEdit
