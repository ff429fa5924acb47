#include "core/text/ProgramTexts.h"

QString versionLine(const QString& program)
{
    return QStringLiteral("%1 %2\n").arg(program, QStringLiteral(ORVANTO_VERSION));
}

QString unknownArgument(const QString& argument)
{
    return QStringLiteral("Unbekannte Angabe \"%1\"").arg(argument);
}

QString withHelpHint(const QString& refusal)
{
    return refusal + QStringLiteral(" (Hilfe mit --help)");
}
