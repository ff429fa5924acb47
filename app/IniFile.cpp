#include "app/IniFile.h"

#include "app/Desktop.h"

namespace Ini {

namespace {

enum class Pointer { Busy, Untouched };

// Runs the operation between busy and default pointer and shows its notice: the beep while the
// pointer is busy, the error box once it is back. False after a failure.
template <class Operation> auto reported(Pointer pointer, Operation&& operation)
{
    if (pointer == Pointer::Busy)
        Desktop::setBusyPointer();
    auto result = operation();
    const Notice& notice = [&]() -> const Notice& {
        if constexpr (std::is_same_v<decltype(result), Notice>)
            return result;
        else
            return result.notice;
    }();
    if (notice.beep)
        Desktop::beep();
    if (pointer == Pointer::Busy)
        Desktop::restoreDefaultPointer();
    if (notice.failed())
        Desktop::MsgBox(notice.error, QMessageBox::Ok, Desktop::Icon::Critical, errorTitle());
    return result;
}

} // namespace

double IniReadNumber(const QString& file, const QString& section, const QString& key)
{
    return reported(Pointer::Busy, [&] { return readNumber(file, section, key); }).value;
}

std::optional<QString> IniReadString(const QString& file, const QString& section, const QString& key)
{
    return reported(Pointer::Busy, [&] { return readString(file, section, key); }).value;
}

void IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value)
{
    reported(Pointer::Busy, [&] { return writeString(file, section, key, value); });
}

bool IniWriteSection(const QString& file, const QString& section, const QString& content)
{
    return !reported(Pointer::Busy, [&] { return writeSection(file, section, content); }).failed();
}

void IniReadSection(const QString& file, const QString& section, QStringList& lines)
{
    const Reading<std::optional<QStringList>> read =
        reported(Pointer::Busy, [&] { return readSection(file, section); });
    if (read.value)
        lines = *read.value;
}

bool IniRewriteSection(const QString& file, const QString& section,
                       const std::function<QStringList(const QStringList& stored)>& lines)
{
    return !reported(Pointer::Busy, [&] { return rewriteSection(file, section, lines); }).failed();
}

bool IniDeleteSection(const QString& file, const QString& section)
{
    return !reported(Pointer::Untouched, [&] { return deleteSection(file, section); }).failed();
}

} // namespace Ini
