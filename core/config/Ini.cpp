#include "core/config/Ini.h"

#include "core/text/RuntimeError.h"
#include "core/text/UserNotice.h"
#include "core/config/ProfileEngine.h"
#include "core/io/WholeFile.h"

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

// Size of the buffer a section is read into, terminating NUL included.
constexpr qsizetype sectionBufferSize = 32767;

enum class Pointer { Busy, Untouched };

// Runs one operation between busy and default pointer; any failure ends it with the operation's box.
template <class Body> void runOperation(Pointer pointer, const QString& sentence, Body&& body)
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
        return;
    }
    if (pointer == Pointer::Busy)
        UserNotice::defaultPointer();
}

QString pathOf(const QString& file)
{
    return file.isEmpty() ? IniPath : file;
}

QByteArray readFileIfPresent(const QString& path)
{
    return QFileInfo::exists(path) ? readFileWhole(path) : QByteArray();
}

// A file without any write permission counts as read-only, even for a user the system would let
// write it.
bool isReadOnly(const QFileInfo& info)
{
    constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

// Replaces the file whole (temporary file, then rename), and only when its content changes.
void writeFileIfChanged(const QString& path, const QByteArray& before, const QByteArray& after)
{
    if (after == before)
        return;
    const QFileInfo info(path);
    if (info.exists() && isReadOnly(info))
        throw RuntimeError(RuntimeError::PermissionDenied, path);
    writeFileWhole(path, after, Durability::Synced);
}

QByteArray toStored(profile::Role role, const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (!profile::canStore(role, bytes))
        throw RuntimeError(RuntimeError::InvalidCall, text);
    return bytes;
}

// Upper case where it stays a single Latin-1 character.
QString upperSectionName(const QString& section)
{
    QString upper = section;
    for (QChar& c : upper) {
        const QChar u = c.toUpper();
        if (u.unicode() <= 0xff)
            c = u;
    }
    return upper;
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
        result = profile::readInt(readFileWhole(path), section.toLatin1(), key.toLatin1(), 0);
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
        const QByteArray name = toStored(profile::Role::SectionName, upperSectionName(section));
        const QByteArray storedKey = toStored(profile::Role::Key, key);
        const QByteArray storedValue = toStored(profile::Role::Value, value);
        const QByteArray before = readFileIfPresent(path);
        writeFileIfChanged(path, before, profile::writeString(before, name, storedKey, storedValue));
    });
}

void IniWriteSection(const QString& file, const QString& section, const QString& content)
{
    runOperation(Pointer::Busy, writeFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty()) {
            UserNotice::beep();
            return;
        }
        const QByteArray name = toStored(profile::Role::SectionName, upperSectionName(section));
        QStringList pieces = content.split(QChar(0));
        if (pieces.last().isEmpty())
            pieces.removeLast(); // nothing after the last separator, or no content at all
        QList<QByteArray> lines;
        for (const QString& piece : pieces)
            lines.append(toStored(profile::Role::SectionLine, piece));
        const QByteArray before = readFileIfPresent(path);
        writeFileIfChanged(path, before, profile::writeSection(before, name, lines));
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
        // The section text as the fixed buffer receives it: every line ended by a NUL; when that and
        // the final NUL do not fit, only the first sectionBufferSize - 2 characters arrive.
        QByteArray buffer;
        for (const QByteArray& line : profile::readSection(readFileWhole(path), section.toLatin1()))
            buffer += line + '\0';
        if (buffer.size() + 1 > sectionBufferSize)
            buffer.truncate(sectionBufferSize - 2);
        if (buffer.isEmpty())
            return;
        lines = QStringList{QString()};
        qsizetype index = 0;
        for (qsizetype start = 0; start < buffer.size();) {
            const qsizetype nul = buffer.indexOf('\0', start);
            if (nul < 0)
                break; // the cut last piece
            lines[index] = QString::fromLatin1(buffer.mid(start, nul - start));
            ++index;
            lines.append(QString());
            start = nul + 1;
        }
    });
}

void IniDeleteSection(const QString& file, const QString& section)
{
    runOperation(Pointer::Untouched, deleteFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty() || !QFileInfo(path).isFile()) {
            UserNotice::beep();
            return;
        }
        const QByteArray before = readFileWhole(path);
        writeFileIfChanged(path, before, profile::deleteSection(before, section.toLatin1()));
    });
}

} // namespace Ini
