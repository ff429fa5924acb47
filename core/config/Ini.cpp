#include "core/config/Ini.h"

#include "core/config/IniEncoding.h"
#include "core/config/ProfileEngine.h"
#include "core/io/WholeFile.h"
#include "core/servers/ServerUrl.h"
#include "core/text/RuntimeError.h"
#include "core/text/TextTools.h"
#include "core/text/UserNotice.h"

#include <QFile>
#include <QFileInfo>

namespace Ini {

QString AppDir;
QString IniPath;

namespace {

const QString readNumberFailed =
    QStringLiteral("Es ist beim Lesen einer Zahl aus der INI-Datei ein FEHLER aufgetreten!");
const QString writeFailed =
    QStringLiteral("Es ist beim schreiben in einer INI-Datei ein FEHLER aufgetreten!");
const QString readSectionFailed =
    QStringLiteral("Es ist beim lesen in einer INI-Datei ein FEHLER aufgetreten!");
const QString deleteFailed = QStringLiteral("Es ist beim löschen in einer INI-Datei ein FEHLER aufgetreten!");

enum class Pointer { Busy, Untouched };

// Runs one operation between busy and default pointer; any failure ends it with the operation's box.
// False after a failure.
template <class Body> bool runOperation(Pointer pointer, const QString& sentence, Body&& body)
{
    if (pointer == Pointer::Busy)
        UserNotice::busyPointer();
    try {
        body();
    } catch (...) {
        const RuntimeError error = currentRuntimeError();
        if (pointer == Pointer::Busy)
            UserNotice::defaultPointer();
        UserNotice::critical(sentence + QStringLiteral("\r\n") + QStringLiteral("Fehlercode: ") +
                                 QString::number(error.number()),
                             QStringLiteral("Fehler"));
        return false;
    }
    if (pointer == Pointer::Busy)
        UserNotice::defaultPointer();
    return true;
}

QString pathOf(const QString& file)
{
    return file.isEmpty() ? IniPath : file;
}

// The file's text for the profile engine. A file over the size limit counts as unreadable.
profile::DecodedFile readIni(const QString& path)
{
    return profile::decodeFile(readFileWhole(path, inputFileSizeLimit));
}

// A file without any write permission counts as read-only, even for a user the system would let
// write it.
bool isReadOnly(const QFileInfo& info)
{
    constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

// Applies edit to the file's text and replaces the file whole (temporary file, then rename), in the
// file's own encoding and only when the text changes. A missing file is created.
template <class Edit> void editFile(const QString& linkOrFile, Edit&& edit)
{
    // An INI that is a symbolic link (to a shared file, say) is written through it, as editors do:
    // the link stays, and the file it names gets the new content.
    const QFileInfo named(linkOrFile);
    const QString path = named.isSymLink() && named.exists() ? named.canonicalFilePath() : linkOrFile;
    const QFileInfo info(path);
    const profile::DecodedFile before = info.exists() ? readIni(path) : profile::DecodedFile{};
    const QByteArray after = edit(before.text);
    if (after == before.text)
        return;
    if (info.exists() && isReadOnly(info))
        throw RuntimeError(RuntimeError::PermissionDenied, path);
    if (!before.exact)
        throw RuntimeError(RuntimeError::PathFileAccessError, path);
    // A server URL may carry a password: such a file is for its owner's eyes only.
    writeFileWhole(path, profile::encodeFile(before.encoding, after), Durability::Synced,
                   holdsUrlPassword(after) ? Readers::OwnerOnly : Readers::AsBefore);
}

QByteArray toStored(profile::Role role, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (!profile::canStore(role, bytes))
        throw RuntimeError(RuntimeError::InvalidCall, text);
    return bytes;
}

} // namespace

void IniInitPath(const QString& executablePath)
{
    const QFileInfo executable(executablePath);
    AppDir = executable.absolutePath();
    if (!AppDir.trimmed().endsWith(QLatin1Char('/')))
        AppDir += QLatin1Char('/');
    IniPath = AppDir + executable.completeBaseName() + QStringLiteral(".INI");
}

double IniReadNumber(const QString& file, const QString& section, const QString& key)
{
    double result = 0;
    runOperation(Pointer::Busy, readNumberFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty() || key.isEmpty() || !QFileInfo(path).isFile()) {
            UserNotice::beep();
            return;
        }
        result = profile::readInt(readIni(path).text, section.toUtf8(), key.toUtf8(), 0);
    });
    return result;
}

std::optional<QString> IniReadString(const QString& file, const QString& section, const QString& key)
{
    std::optional<QString> result;
    runOperation(Pointer::Busy, readSectionFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty() || key.isEmpty() || !QFileInfo(path).isFile())
            return;
        if (const std::optional<QByteArray> value =
                profile::readString(readIni(path).text, section.toUtf8(), key.toUtf8()))
            result = QString::fromUtf8(*value);
    });
    return result;
}

void IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value)
{
    runOperation(Pointer::Busy, writeFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty() || key.isEmpty()) {
            UserNotice::beep();
            return;
        }
        const QByteArray name = toStored(profile::Role::SectionName, upperEachCharacter(section));
        const QByteArray storedKey = toStored(profile::Role::Key, key);
        const QByteArray storedValue = toStored(profile::Role::Value, value);
        editFile(path, [&](const QByteArray& text) {
            return profile::writeString(text, name, storedKey, storedValue);
        });
    });
}

bool IniWriteSection(const QString& file, const QString& section, const QString& content)
{
    return runOperation(Pointer::Busy, writeFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty()) {
            UserNotice::beep();
            return;
        }
        const QByteArray name = toStored(profile::Role::SectionName, upperEachCharacter(section));
        QStringList pieces = content.split(QChar(0));
        if (pieces.last().isEmpty())
            pieces.removeLast(); // nothing after the last separator, or no content at all
        QList<QByteArray> lines;
        for (const QString& piece : pieces)
            lines.append(toStored(profile::Role::SectionLine, piece));
        editFile(path, [&](const QByteArray& text) { return profile::writeSection(text, name, lines); });
    });
}

void IniReadSection(const QString& file, const QString& section, QStringList& lines)
{
    runOperation(Pointer::Busy, readSectionFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty() || !QFileInfo(path).isFile()) {
            UserNotice::beep();
            return;
        }
        const QList<QByteArray> stored = profile::readSection(readIni(path).text, section.toUtf8());
        if (stored.isEmpty())
            return;
        lines.clear();
        for (const QByteArray& line : stored)
            lines.append(QString::fromUtf8(line));
        lines.append(QString());
    });
}

bool IniDeleteSection(const QString& file, const QString& section)
{
    return runOperation(Pointer::Untouched, deleteFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty() || !QFileInfo(path).isFile()) {
            UserNotice::beep();
            return;
        }
        editFile(path,
                 [&](const QByteArray& text) { return profile::deleteSection(text, section.toUtf8()); });
    });
}

} // namespace Ini
