#include "core/servers/ServerList.h"

#include "core/errors/RuntimeError.h"
#include "core/servers/ServerUrl.h"

#include <atomic>

quint32 nextServerId()
{
    static std::atomic<quint32> next{1};
    return next++;
}

QString ServerListText(const ServerEntry& entry)
{
    return entry.MapType + QStringLiteral("\t\t") + maskedServerUrl(entry.Url);
}

QString storedServerLine(const ServerEntry& entry)
{
    return QString::number(entry.ListKind) + u'|' + QString::number(entry.Reserved) + u'|' + entry.Url +
           u'|' + entry.MapType + u'|';
}

qint16 readInt16(const QString& text)
{
    const QString trimmed = text.trimmed();
    int digitsFrom = (trimmed.startsWith(u'-') || trimmed.startsWith(u'+')) ? 1 : 0;
    if (trimmed.size() <= digitsFrom)
        throw RuntimeError(RuntimeError::TypeMismatch);
    for (int i = digitsFrom; i < trimmed.size(); ++i) {
        if (!trimmed.at(i).isDigit() || trimmed.at(i).unicode() > '9')
            throw RuntimeError(RuntimeError::TypeMismatch);
    }
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    if (!ok || value < -32768 || value > 32767)
        throw RuntimeError(RuntimeError::Overflow);
    return static_cast<qint16>(value);
}

std::optional<ServerEntry> parseServerLine(const QString& line)
{
    const QStringList fields = line.split(u'|');
    const qint16 kind = readInt16(fields.at(0));
    if (kind != 0 && kind != 1)
        return std::nullopt;
    if (fields.size() < 4)
        throw RuntimeError(RuntimeError::SubscriptOutOfRange);
    ServerEntry entry;
    entry.ListKind = kind;
    entry.Reserved = readInt16(fields.at(1));
    entry.Url = fields.at(2);
    entry.MapType = fields.at(3);
    return entry;
}

QString unusedServerLineReason(const QString& line)
{
    const std::optional<ServerEntry> entry = parseServerLine(line);
    if (!entry)
        return QStringLiteral("unbekannte Listenart %1").arg(readInt16(line.section(u'|', 0, 0)));
    if (entry->MapType.isEmpty())
        return QStringLiteral("kein Kartentyp");
    if (entry->MapType.contains(u' ') || entry->MapType.contains(u'\t'))
        return QStringLiteral("Leerzeichen im Kartentyp \"%1\"").arg(entry->MapType);
    if (entry->Url != entry->Url.trimmed())
        return QStringLiteral("Leerzeichen um die URL");
    return {};
}

QString unusedServerLineEntry(const QString& line)
{
    const QString reason = unusedServerLineReason(line);
    if (reason.isEmpty())
        return {};
    return QStringLiteral("Server-Zeile nicht verwendet (%1): %2").arg(reason, line);
}

QString serverSectionText(const QList<ServerEntry>& standard, const QList<ServerEntry>& preferred)
{
    QString text;
    for (const auto* list : {&standard, &preferred}) {
        for (const ServerEntry& entry : *list)
            text += storedServerLine(entry) + QChar(0);
    }
    text.chop(1); // no separator after the last line
    return text;
}

bool isStorableServerValue(const QString& value)
{
    for (QChar c : value) {
        if (c == u'|' || c == QChar(0) || c == u'\r' || c == u'\n')
            return false;
    }
    return true;
}
