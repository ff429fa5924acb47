#include "core/text/NameEncoding.h"

#include "core/io/Console.h"

#include <QStringDecoder>

bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

QString undecodableNameNotice(const QByteArray& programPath, const QList<QByteArray>& arguments)
{
    if (!isValidUtf8(programPath)) {
        const qsizetype slash = programPath.lastIndexOf('/');
        const QByteArray folder = slash > 0 ? programPath.left(slash) : programPath;
        return QStringLiteral(
                   "Der Name des Programmordners \"%1\" ist kein gültiger UTF-8-Text. Orvanto kann "
                   "dort keine Datei finden und wird beendet.")
            .arg(QString::fromUtf8(folder));
    }
    const QString notice = undecodableArgumentNotice(arguments);
    return notice.isEmpty() ? notice : notice + QStringLiteral(" Orvanto wird beendet.");
}

QString undecodableArgumentNotice(const QList<QByteArray>& arguments)
{
    for (const QByteArray& argument : arguments) {
        if (!isValidUtf8(argument))
            return QStringLiteral("Der Parameter \"%1\" ist kein gültiger UTF-8-Text; Pfade müssen in UTF-8 "
                                  "angegeben werden.")
                .arg(QString::fromUtf8(argument));
    }
    return {};
}

bool refusesUndecodableArguments(const QString& tool, int argc, char** argv)
{
    QList<QByteArray> arguments;
    for (int k = 1; k < argc; ++k)
        arguments << QByteArray(argv[k]);
    const QString notice = undecodableArgumentNotice(arguments);
    if (!notice.isEmpty())
        writeErrorLine(tool + QStringLiteral(": ") + notice);
    return !notice.isEmpty();
}
