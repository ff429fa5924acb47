/*
 * Reads and edits INI files and turns each exception thrown inside an operation into a Notice, so
 * callers handle a beep or an error text instead of catching. An operation passes its body to
 * runOperation; the body resolves the path and checks its arguments before it touches the file.
 * Reads then go through readIni to the profile functions, while writes give editFile a function
 * from old text to new text. IniPath is shared by all of them, so IniInitPath has to run before a
 * call may leave its file argument empty.
 */
#include "core/config/Ini.h"

#include "core/config/IniEncoding.h"
#include "core/config/IniFileEdit.h"
#include "core/config/ProfileEngine.h"
#include "core/errors/RuntimeError.h"
#include "core/io/WholeFile.h"
#include "core/text/TextTools.h"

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
// Used by readString as well as readSection.
const QString readSectionFailed =
    QStringLiteral("Es ist beim lesen in einer INI-Datei ein FEHLER aufgetreten!");
const QString deleteFailed = QStringLiteral("Es ist beim löschen in einer INI-Datei ein FEHLER aufgetreten!");

// Runs one operation. A body that refuses its arguments or misses its file returns false: that is
// answered by a beep. Any failure ends it with the operation's sentence and the error's number.
template <class Body> Notice runOperation(const QString& sentence, Body&& body)
{
    Notice notice;
    try {
        // When the body throws, this assignment never happens and beep stays false, so a notice
        // carries a beep or an error but not both.
        notice.beep = !body();
    } catch (...) {
        // Called inside the handler, while the caught exception is still the current one.
        const RuntimeError error = currentRuntimeError();
        notice.error = sentence + QStringLiteral("\r\n") + QStringLiteral("Fehlercode: ") +
                       QString::number(error.number());
    }
    return notice;
}

// The result is still empty when IniPath has not been set, which is why the operations test the
// resolved path and not their file argument.
QString pathOf(const QString& file)
{
    return file.isEmpty() ? IniPath : file;
}

// The file's text for the profile engine. A file over the size limit counts as unreadable.
profile::DecodedFile readIni(const QString& path)
{
    return profile::decodeFile(readFileWhole(path, inputFileSizeLimit));
}

// Applies edit to the file's text and replaces the file whole, in the file's own encoding and only
// when the text changes; a change another program made meanwhile is kept. A missing file is created.
// An INI that is a symbolic link (to a shared file, say) is written through it, as editors do: the
// link stays, and the file it names gets the new content.
template <class Edit> void editFile(const QString& linkOrFile, Edit&& edit)
{
    const QFileInfo named(linkOrFile);
    // exists() follows the link, so a link whose target is gone is passed on under its own name;
    // canonicalFilePath() would return an empty string for it.
    IniFileEdit::edit(named.isSymLink() && named.exists() ? named.canonicalFilePath() : linkOrFile, edit);
}

// Throws for text the given role cannot store, and runOperation turns that into the error notice.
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
    // The root directory already ends in a slash and gets no second one. For /opt/app/tool.v2.bin,
    // AppDir becomes /opt/app/ and IniPath /opt/app/tool.v2.INI, because completeBaseName() drops
    // only the last suffix.
    if (!AppDir.trimmed().endsWith(QLatin1Char('/')))
        AppDir += QLatin1Char('/');
    IniPath = AppDir + executable.completeBaseName() + QStringLiteral(".INI");
}

QString errorTitle()
{
    return QStringLiteral("Fehler");
}

Reading<double> readNumber(const QString& file, const QString& section, const QString& key)
{
    // The value starts at 0 and is assigned only after a successful read, so refused arguments and
    // exceptions both leave 0.
    Reading<double> result;
    result.notice = runOperation(readNumberFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty() || key.isEmpty() || !QFileInfo(path).isFile())
            return false;
        result.value = profile::readInt(readIni(path).text, section.toUtf8(), key.toUtf8(), 0);
        return true;
    });
    return result;
}

Reading<std::optional<QString>> readString(const QString& file, const QString& section, const QString& key)
{
    Reading<std::optional<QString>> result;
    result.notice = runOperation(readSectionFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty() || key.isEmpty() || !QFileInfo(path).isFile())
            return true; // missing is silent here
        if (const std::optional<QByteArray> value =
                profile::readString(readIni(path).text, section.toUtf8(), key.toUtf8()))
            result.value = QString::fromUtf8(*value);
        return true;
    });
    return result;
}

Notice writeString(const QString& file, const QString& section, const QString& key, const QString& value)
{
    return runOperation(writeFailed, [&] {
        const QString path = pathOf(file);
        // Unlike the reads, a write does not ask for an existing file, because editFile creates
        // it.
        if (path.isEmpty() || section.isEmpty() || key.isEmpty())
            return false;
        // All three texts are converted before editFile is called, so one that cannot be stored
        // ends the operation with the file untouched.
        const QByteArray name = toStored(profile::Role::SectionName, upperEachCharacter(section));
        const QByteArray storedKey = toStored(profile::Role::Key, key);
        const QByteArray storedValue = toStored(profile::Role::Value, value);
        editFile(path, [&](const QByteArray& text) {
            return profile::writeString(text, name, storedKey, storedValue);
        });
        return true;
    });
}

Notice writeSection(const QString& file, const QString& section, const QString& content)
{
    return runOperation(writeFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty())
            return false;
        const QByteArray name = toStored(profile::Role::SectionName, upperEachCharacter(section));
        // The split always gives at least one piece, so last() is valid. "a", NUL, "b" gives two
        // lines with or without a closing NUL, and empty content gives none. Only one empty piece
        // is dropped: "a" followed by two NULs stores "a" and an empty line.
        QStringList pieces = content.split(QChar(0));
        if (pieces.last().isEmpty())
            pieces.removeLast(); // nothing after the last separator, or no content at all
        QList<QByteArray> lines;
        for (const QString& piece : pieces)
            lines.append(toStored(profile::Role::SectionLine, piece));
        editFile(path, [&](const QByteArray& text) { return profile::writeSection(text, name, lines); });
        return true;
    });
}

Notice rewriteSection(const QString& file, const QString& section,
                      const std::function<QStringList(const QStringList& stored)>& lines)
{
    return runOperation(writeFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty())
            return false;
        const QByteArray name = toStored(profile::Role::SectionName, upperEachCharacter(section));
        // This function can run more than once for one call, so it works from the text it is given
        // and builds both lists anew each time. lines() must likewise depend on its argument and
        // not on how often it was called. A line that cannot be stored throws from here, out
        // through editFile to runOperation.
        editFile(path, [&](const QByteArray& text) {
            QStringList stored;
            for (const QByteArray& line : profile::readSection(text, name))
                stored.append(QString::fromUtf8(line));
            QList<QByteArray> rewritten;
            for (const QString& line : lines(stored))
                rewritten.append(toStored(profile::Role::SectionLine, line));
            return rewritten.isEmpty() ? profile::deleteSection(text, name)
                                       : profile::writeSection(text, name, rewritten);
        });
        return true;
    });
}

Reading<std::optional<QStringList>> readSection(const QString& file, const QString& section)
{
    Reading<std::optional<QStringList>> result;
    result.notice = runOperation(readSectionFailed, [&] {
        const QString path = pathOf(file);
        if (path.isEmpty() || section.isEmpty() || !QFileInfo(path).isFile())
            return false;
        const QList<QByteArray> stored = profile::readSection(readIni(path).text, section.toUtf8());
        // A section that is absent or has no lines leaves the value unset without a beep, unlike a
        // missing file.
        if (stored.isEmpty())
            return true;
        QStringList lines;
        for (const QByteArray& line : stored)
            lines.append(QString::fromUtf8(line));
        // Three stored lines give four elements. Joined with NUL, the list ends in a separator,
        // which writeSection drops again, so the section's lines survive the round trip.
        lines.append(QString());
        result.value = std::move(lines);
        return true;
    });
    if (result.notice.failed())
        result.value.reset();
    return result;
}

Notice deleteSection(const QString& file, const QString& section)
{
    return runOperation(deleteFailed, [&] {
        const QString path = pathOf(file);
        // The file must exist here, since editFile would otherwise create one just to delete from
        // it.
        if (path.isEmpty() || section.isEmpty() || !QFileInfo(path).isFile())
            return false;
        editFile(path,
                 [&](const QByteArray& text) { return profile::deleteSection(text, section.toUtf8()); });
        return true;
    });
}

} // namespace Ini
