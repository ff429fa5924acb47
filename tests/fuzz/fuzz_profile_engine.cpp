// The configuration file engine: parse, write a key and a section, read both back.
#include "core/config/ProfileEngine.h"

#include <QStringDecoder>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

namespace {
// May return fewer bytes than the maximum, even none. Passing the size along keeps zero bytes
// inside the data.
QByteArray take(FuzzedDataProvider& input, size_t maximum)
{
    const std::string text = input.ConsumeRandomLengthString(maximum);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The section check leaves such lines out of what it expects, since readSection() does not return
// them.
bool isBlankOrComment(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    return text.isEmpty() || text.startsWith(';');
}

// Names match case-insensitively as UTF-8 text; a name that is not valid UTF-8 only its own bytes.
bool sameName(const QByteArray& a, const QByteArray& b)
{
    if (a.trimmed() == b.trimmed())
        return true;
    const QStringDecoder::Flag stateless = QStringDecoder::Flag::Stateless;
    QStringDecoder left(QStringDecoder::Utf8, stateless);
    QStringDecoder right(QStringDecoder::Utf8, stateless);
    const QString leftText = left(a.trimmed());
    const QString rightText = right(b.trimmed());
    return !left.hasError() && !right.hasError() && leftText.compare(rightText, Qt::CaseInsensitive) == 0;
}

// The value of the first line of key in the section's lines, as the engine would read it.
std::optional<QByteArray> valueOf(const QList<QByteArray>& lines, const QByteArray& key)
{
    for (const QByteArray& line : lines) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || !sameName(line.left(equals), key))
            continue;
        qsizetype start = equals + 1;
        while (start < line.size() && (line.at(start) == ' ' || line.at(start) == '\t'))
            ++start;
        return line.mid(start);
    }
    return std::nullopt;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QByteArray section = take(input, 24);
    const QByteArray key = take(input, 24);
    const QByteArray value = take(input, 48);
    QList<QByteArray> lines;
    const int lineCount = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < lineCount; ++i)
        lines.append(take(input, 32));
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray file(rest.data(), static_cast<qsizetype>(rest.size()));

    // These calls get unfiltered names, and their results are ignored: they only have to cope with
    // arbitrary bytes.
    profile::readInt(file, section, key, 7);
    profile::readSection(file, section);
    profile::deleteSection(file, section);

    using profile::Role;
    // Reading back is checked only for text that canStore() accepts for its role.
    if (profile::canStore(Role::SectionName, section) && profile::canStore(Role::Key, key) &&
        profile::canStore(Role::Value, value)) {
        const QByteArray written = profile::writeString(file, section, key, value);
        QByteArray expected = value;
        // valueOf() skips leading blanks, so they are removed here as well; otherwise the value "
        // a" would never match.
        while (!expected.isEmpty() && (expected.at(0) == ' ' || expected.at(0) == '\t'))
            expected.remove(0, 1);
        // A key that is not found gives nullopt, which also differs from the expected value and
        // aborts.
        if (valueOf(profile::readSection(written, section), key) != expected)
            abort(); // a written key does not read back
    }

    bool storable = profile::canStore(Role::SectionName, section);
    QList<QByteArray> kept;
    for (const QByteArray& line : lines) {
        // One line that cannot be stored rules out the whole section check.
        storable = storable && profile::canStore(Role::SectionLine, line);
        if (!isBlankOrComment(line))
            kept.append(line);
    }
    if (storable) {
        const QByteArray written = profile::writeSection(file, section, lines);
        // Comparing whole lists also checks the order of the lines and any duplicates.
        if (profile::readSection(written, section) != kept)
            abort(); // a written section does not read back
    }
    return 0;
}
