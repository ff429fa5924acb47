/*
 * Drives one whole list run through a FormFixture: the INI is written before the program loads,
 * the request file only afterwards, and PollRequestFile() is called directly before the wait
 * begins.
 */
#include "support/ListRun.h"

#include <QFileInfo>
#include <QTimer>

QString serverLine(int kind, const QString& url, const QString& mapType)
{
    // Kind 1 with url U and mapType M gives 1|0|U|M| with the closing bar.
    return QString::number(kind) + QStringLiteral("|0|") + url + u'|' + mapType + u'|';
}

bool runList(FormFixture& fixture, const QStringList& servers, const QByteArray& request,
             const QString& commandLine, int timeoutMs)
{
    fixture.writeIni("[SETTINGS]\nSTime=1\nWiederholungen=0\n[SERVERLIST]\n" +
                     servers.join(u'\n').toLatin1() + '\n');
    if (!fixture.load(commandLine))
        return false;
    FormAccess& form = fixture.form();
    fixture.writeRequest(request);
    form.PollRequestFile();
    return FormFixture::waitFor(
        [&] {
            return form.run().ledger.hasList() && !form.Timer_LoadManager->isActive() &&
                   form.Download1.count() == 1 && !QFileInfo::exists(fixture.requestPath());
        },
        timeoutMs);
}
