#include "core/tiles/MapScale.h"

#include "core/geo/TileArea.h"
#include "core/text/TextTools.h"

#include <QRegularExpression>
#include <QUrl>
#include <cmath>
#include <numbers>

ScaleBar scaleBarFor(double latitude, int zoom, int maxPixels)
{
    constexpr double earthRadius = 6378137.0; // WGS 84, as Web Mercator takes it
    const double clamped = std::clamp(latitude, -maxLatitude, maxLatitude);
    const double metresPerPixel = 2 * std::numbers::pi * earthRadius *
                                  std::cos(clamped * std::numbers::pi / 180) / std::ldexp(256.0, zoom);
    const double longest = metresPerPixel * maxPixels;
    double metres = std::pow(10.0, std::floor(std::log10(longest)));
    for (const double step : {5.0, 2.0}) {
        if (metres * step <= longest) {
            metres *= step;
            break;
        }
    }
    const qint64 whole = std::llround(metres);
    ScaleBar bar;
    bar.pixels = int(std::lround(metres / metresPerPixel));
    if (whole >= 1000)
        bar.label = QStringLiteral("%1 km").arg(germanNumber(quint64(whole / 1000)));
    else if (whole >= 1)
        bar.label = QStringLiteral("%1 m").arg(whole);
    else
        bar.label = QStringLiteral("%1 cm").arg(std::llround(metres * 100));
    return bar;
}

QString attributionText(const QString& packageAttribution, const QStringList& serverUrls)
{
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    QString own = QString(packageAttribution).remove(markup).simplified();
    own.replace(QStringLiteral("&copy;"), QStringLiteral("©"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    if (!own.isEmpty())
        return own;
    QStringList hosts;
    for (const QString& url : serverUrls) {
        const QString host = QUrl(url).host();
        if (!host.isEmpty() && !hosts.contains(host))
            hosts << host;
    }
    return hosts.isEmpty() ? QString() : QStringLiteral("Kacheln: %1").arg(hosts.join(QStringLiteral(", ")));
}
