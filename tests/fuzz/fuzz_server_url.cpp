// Server URLs as the add-server dialog and the tile URL see them: first line the URL, second line a
// request line's zoom, x and y. The tile URL of a template or a base URL with subdomains holds no
// placeholder and no brace, the normalised form is stable, and the masked form differs only where it
// shows "***".
#include "core/errors/RuntimeError.h"
#include "core/fetch/TileUrl.h"
#include "core/servers/ServerUrl.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString url = input.section(u'\n', 0, 0);
    const QStringList fields = input.section(u'\n', 1, 1).split(u' ');
    TileJob job;
    job.MapType = QStringLiteral("osm");
    job.Zoom = fields.value(0);
    job.TileX = fields.value(1);
    job.TileY = fields.value(2);

    const QString normalised = normalisedServerUrl(url);
    if (normalisedServerUrl(normalised) != normalised)
        abort(); // normalising twice changes the URL
    const QString masked = maskedServerUrl(url);
    if (masked != url && !masked.contains(QStringLiteral(":***@")))
        abort(); // masked without showing it
    serverUrlRefusal(url);

    const UrlTemplateForm form = checkUrlTemplate(url).form;
    const bool isTemplate = form == UrlTemplateForm::Template;
    QString tile;
    try {
        tile = tileUrl(url, job, size);
    } catch (const RuntimeError&) {
        if (!isTemplate || !(url.contains(QStringLiteral("{-y}")) || url.contains(QStringLiteral("{q}"))))
            abort(); // only a row counted from the south or a quadkey can fail
        return 0;
    }
    // A base URL's tile ends in the fields as they stand, which may hold braces themselves.
    const QString appended = job.Zoom + u'/' + job.TileX + u'/' + job.TileY + QStringLiteral(".png");
    if (form == UrlTemplateForm::Base && !tile.endsWith(appended))
        abort(); // the tile's place not appended
    const QString filled = form == UrlTemplateForm::Base ? tile.chopped(appended.size()) : tile;
    if ((isTemplate || form == UrlTemplateForm::Base) && (filled.contains(u'{') || filled.contains(u'}')))
        abort(); // a placeholder left, or a field read as one
    return 0;
}
