// Stored server lines: a parsed entry that can be stored again reads back the same.
#include "core/errors/RuntimeError.h"
#include "core/servers/ServerList.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString line =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::optional<ServerEntry> entry;
    try {
        entry = parseServerLine(line);
    } catch (const RuntimeError&) {
        return 0;
    }
    if (!entry)
        return 0;
    if (entry->ListKind != 0 && entry->ListKind != 1)
        abort();
    ServerListText(*entry);
    if (!isStorableServerValue(entry->Url) || !isStorableServerValue(entry->MapType))
        return 0;
    const std::optional<ServerEntry> again = parseServerLine(storedServerLine(*entry));
    if (!again || again->Url != entry->Url || again->MapType != entry->MapType ||
        again->ListKind != entry->ListKind || again->Reserved != entry->Reserved)
        abort(); // a stored entry does not read back
    return 0;
}
