#include "support/BusyServers.h"

#include <QTimer>

QByteArray serverLines(const HttpServer& http, const QStringList& preferred, const QStringList& standard)
{
    QByteArray ini = "[SERVERLIST]\n";
    auto add = [&](const QStringList& servers, char kind) {
        // An entry "osm /t/" of kind 1 becomes 1|0|, the URL of /t/, |osm|.
        for (const QString& entry : servers)
            ini += kind + QByteArray("|0|") + http.url(entry.section(u' ', 1)).toLatin1() + '|' +
                   entry.section(u' ', 0, 0).toLatin1() + "|\n";
    };
    // Standard servers come first in the file, although the parameters name the preferred ones
    // first.
    add(standard, '0');
    add(preferred, '1');
    return ini;
}

bool BusyServers::start(const QStringList& preferred, const QStringList& standard, bool firstList,
                        const QString& commandLine)
{
    if (!http.listen())
        return false;
    http.setBehaviour(QStringLiteral("/"), HttpServer::Behaviour::Hang);
    // Each failure counts at once: the tests end transfers by hand.
    fixture.writeIni("[SETTINGS]\nWiederholungen=0\n" + serverLines(http, preferred, standard));
    if (!fixture.load(commandLine))
        return false;
    form().Timer_FileList->stop();
    if (!firstList)
        form().RebuildSlotTable();
    return true;
}

void BusyServers::request(const QByteArray& lines)
{
    fixture.writeRequest(lines);
    form().PollRequestFile();
}
