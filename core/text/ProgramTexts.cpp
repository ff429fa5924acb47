#include "core/text/ProgramTexts.h"

QString versionLine(const QString& program)
{
    return QStringLiteral("%1 %2\n").arg(program, QStringLiteral(ORVANTO_VERSION));
}

QString unknownArgument(const QString& argument)
{
    return QStringLiteral("Unbekannte Angabe \"%1\"").arg(argument);
}

QString missingValue(const QString& option)
{
    return QStringLiteral("Nach %1 fehlt der Wert").arg(option);
}

QString givenTwice(const QString& option)
{
    return QStringLiteral("%1 ist doppelt angegeben").arg(option);
}

QString withHelpHint(const QString& refusal)
{
    return refusal + QStringLiteral(" (Hilfe mit --help)");
}
