#include "support/AddServerCases.h"

#include <QtTest>

void addServerCases()
{
    const QString mapTypeNotice =
        QStringLiteral("Der Kartentyp darf kein \"|\", keinen Zeilenumbruch und kein Nullzeichen enthalten.");
    const QString urlNotice = QStringLiteral(
        "Die Server-URL darf kein \"|\", keinen Zeilenumbruch und kein Nullzeichen enthalten.");
    const QString protocolNotice =
        QStringLiteral("Die Server-URL muss mit http://, https://, ftp:// oder ftps:// "
                       "beginnen und einen Servernamen enthalten.");
    const QString incompleteNotice = QStringLiteral(
        "Die Server-URL enthält Platzhalter, aber nicht alle: nötig sind {z}, {x} und {y} oder {-y}.");
    const QString unknownNotice = QStringLiteral(
        "Die Server-URL enthält den unbekannten Platzhalter \"{r}\". Erlaubt sind {z}, {x}, {y}, {-y}, "
        "{q}, {s} und {s:a,b,…}.");

    QTest::addColumn<QByteArray>("servers");
    QTest::addColumn<QString>("mapType");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("preferred");
    QTest::addColumn<QString>("notice"); // empty: the server is added
    QTest::addColumn<QString>("focus");  // box holding the focus after a refusal
    QTest::addColumn<QByteArray>("section");

    const QByteArray a = "0|0|http://a/|osm|\n";
    const QByteArray aPreferred = "1|0|http://a/|osm|\n";
    const QString badMapType = QStringLiteral("Ungültiger Kartentyp");
    const QString badUrl = QStringLiteral("Server ungültig");
    const QString inStandard = QStringLiteral("Server bereits in Standard Server Liste");
    const QString inPreferred = QStringLiteral("Server bereits in Bevorzugte Server Liste");

    QTest::newRow("map type of blanks") << a << "   "
                                        << "http://b/" << false << badMapType << "Combo2" << QByteArray();
    QTest::newRow("scheme and host shown lower-cased though refused")
        << a << " "
        << "HTTP://B.Example/Tiles/" << false << badMapType << "Combo2" << QByteArray();
    QTest::newRow("http:// alone names no host")
        << a << "osm"
        << "http://" << false << protocolNotice << "Combo1" << QByteArray();
    QTest::newRow("seven characters with a host") << a << "osm"
                                                  << "ftp://h" << false << ""
                                                  << "" << a + "0|0|ftp://h|osm|\n";
    QTest::newRow("six characters") << a << "osm"
                                    << "ftp://" << false << badUrl << "Combo1" << QByteArray();
    QTest::newRow("six characters once trimmed")
        << a << "osm"
        << "  abcdef  " << true << badUrl << "Combo1" << QByteArray();
    QTest::newRow("scheme and host stored lower-cased, path kept")
        << a << "OSM"
        << "HTTP://Tile.Example/OSM/" << false << ""
        << "" << a + "0|0|http://tile.example/OSM/|OSM|\n";
    QTest::newRow("mixed-case key in a query string")
        << a << "osm"
        << "https://tiles.example/{z}/{x}/{y}.png?key=AbC12x" << false << ""
        << "" << a + "0|0|https://tiles.example/{z}/{x}/{y}.png?key=AbC12x|osm|\n";
    QTest::newRow("upper-case host") << a << "osm"
                                     << "http://TILES.EXAMPLE:8080/osm/" << true << ""
                                     << "" << a + "1|0|http://tiles.example:8080/osm/|osm|\n";
    QTest::newRow("user and password keep their case")
        << a << "osm"
        << "FTP://Karl:GeHeim@FTP.Example/Tiles/" << false << ""
        << "" << a + "0|0|ftp://Karl:GeHeim@ftp.example/Tiles/|osm|\n";
    QTest::newRow("host case only: a duplicate")
        << QByteArray("0|0|http://Tiles.Example/osm/|osm|\n") << "osm"
        << "http://tiles.EXAMPLE/osm/" << true << inStandard << "" << QByteArray();
    QTest::newRow("path case: another server")
        << QByteArray("0|0|http://t/osm/|osm|\n") << "osm"
        << "http://t/OSM/" << false << ""
        << "" << QByteArray("0|0|http://t/osm/|osm|\n0|0|http://t/OSM/|osm|\n");
    QTest::newRow("key case: another server")
        << QByteArray("1|0|http://t/{z}/{x}/{y}?k=ab|osm|\n") << "osm"
        << "http://T/{z}/{x}/{y}?k=AB" << true << ""
        << "" << QByteArray("1|0|http://t/{z}/{x}/{y}?k=ab|osm|\n1|0|http://t/{z}/{x}/{y}?k=AB|osm|\n");
    QTest::newRow("https") << a << "osm"
                           << "https://a/" << false << ""
                           << "" << a + "0|0|https://a/|osm|\n";
    QTest::newRow("ftps") << a << "osm"
                          << "ftps://a/" << false << ""
                          << "" << a + "0|0|ftps://a/|osm|\n";
    QTest::newRow("no protocol") << a << "osm"
                                 << "kein url" << false << protocolNotice << "Combo1" << QByteArray();
    QTest::newRow("another protocol")
        << a << "osm"
        << "file:///tmp/tiles/" << false << protocolNotice << "Combo1" << QByteArray();
    QTest::newRow("protocol without slashes")
        << a << "osm"
        << "http:tiles.example/" << true << protocolNotice << "Combo1" << QByteArray();
    QTest::newRow("no host before the path")
        << a << "osm"
        << "http:///osm/" << false << protocolNotice << "Combo1" << QByteArray();
    QTest::newRow("template with TMS rows") << a << "tms"
                                            << "http://t/{z}/{x}/{-y}.png" << false << ""
                                            << "" << a + "0|0|http://t/{z}/{x}/{-y}.png|tms|\n";
    QTest::newRow("template with a suffix") << a << "retina"
                                            << "https://t/{z}/{x}/{y}@2x.png?key=K" << true << ""
                                            << "" << a + "1|0|https://t/{z}/{x}/{y}@2x.png?key=K|retina|\n";
    QTest::newRow("template without zoom")
        << a << "osm"
        << "http://t/{x}/{y}.png" << false << incompleteNotice << "Combo1" << QByteArray();
    QTest::newRow("template without a row")
        << a << "osm"
        << "http://t/{z}/{x}.png?key=abc" << true << incompleteNotice << "Combo1" << QByteArray();
    QTest::newRow("unknown placeholder")
        << a << "osm"
        << "http://{r}.t/{z}/{x}/{y}.png" << false << unknownNotice << "Combo1" << QByteArray();
    QTest::newRow("template with subdomains") << a << "osm"
                                              << "https://{s}.t/{z}/{x}/{y}.png" << false << ""
                                              << "" << a + "0|0|https://{s}.t/{z}/{x}/{y}.png|osm|\n";
    QTest::newRow("quadkey template with named subdomains")
        << a << "aerial"
        << "HTTP://T{s:0,1,2,3}.Example/a{q}.jpeg?g=1" << true << ""
        << "" << a + "1|0|http://t{s:0,1,2,3}.example/a{q}.jpeg?g=1|aerial|\n";
    QTest::newRow("same template, other map type")
        << QByteArray("0|0|http://t/{z}/{x}/{y}.png|osm|\n") << "topo"
        << "http://t/{z}/{x}/{y}.png" << false << ""
        << "" << QByteArray("0|0|http://t/{z}/{x}/{y}.png|osm|\n0|0|http://t/{z}/{x}/{y}.png|topo|\n");
    QTest::newRow("map type trimmed, letters kept") << a << "  Topo Map  "
                                                    << "  http://t/  " << true << ""
                                                    << "" << a + "1|0|http://t/|Topo Map|\n";
    QTest::newRow("tab is not a blank") << a << "\ttopo"
                                        << "http://t/" << false << ""
                                        << "" << a + "0|0|http://t/|\ttopo|\n";
    QTest::newRow("case-differing duplicate, standard chosen")
        << a << "OSM"
        << "HTTP://A/" << false << inStandard << "" << QByteArray();
    QTest::newRow("case-differing duplicate, preferred chosen")
        << a << "Osm"
        << "http://A/" << true << inStandard << "" << QByteArray();
    QTest::newRow("stored capitals are a duplicate too")
        << QByteArray("0|0|HTTP://A/|osm|\n") << "osm"
        << "http://a/" << true << inStandard << "" << QByteArray();
    QTest::newRow("trimmed input is a duplicate")
        << a << " osm "
        << "  http://a/ " << false << inStandard << "" << QByteArray();
    QTest::newRow("preferred target searched first")
        << a + aPreferred << "osm"
        << "http://a/" << true << inPreferred << "" << QByteArray();
    QTest::newRow("standard target searched first")
        << a + aPreferred << "osm"
        << "http://a/" << false << inStandard << "" << QByteArray();
    QTest::newRow("empty standard list, server preferred")
        << aPreferred << "osm"
        << "http://a/" << false << inPreferred << "" << QByteArray();
    QTest::newRow("without final slash is another server") << a << "osm"
                                                           << "http://a" << false << ""
                                                           << "" << a + "0|0|http://a|osm|\n";
    QTest::newRow("with final slash is another server")
        << QByteArray("0|0|http://a|osm|\n") << "osm"
        << "http://a/" << false << ""
        << "" << QByteArray("0|0|http://a|osm|\n0|0|http://a/|osm|\n");
    QTest::newRow("sharp s is no SS") << QByteArray("0|0|http://a/|STRASSE|\n")
                                      << QString::fromUtf8("Stra\u00dfe") << "http://a/" << false << ""
                                      << ""
                                      << QByteArray("0|0|http://a/|STRASSE|\n0|0|http://a/|Stra\xc3\x9f"
                                                    "e|\n");
    QTest::newRow("sharp s in other case is a duplicate")
        << QByteArray("0|0|http://a/|stra\xc3\x9f"
                      "e|\n")
        << QString::fromUtf8("STRA\u00dfE") << "http://a/" << false << inStandard << "" << QByteArray();
    QTest::newRow("same URL, other map type") << a << "topo"
                                              << "http://a/" << true << ""
                                              << "" << a + "1|0|http://a/|topo|\n";

    const struct {
        const char* name;
        QChar character;
    } unstorable[] = {{"bar", u'|'}, {"NUL", QChar(0)}, {"CR", u'\r'}, {"LF", u'\n'}};
    for (const auto& bad : unstorable) {
        const QString inside = QStringLiteral("o") + bad.character + QStringLiteral("sm");
        QTest::addRow("%s in map type", bad.name)
            << a << inside << "http://b/" << false << mapTypeNotice << "Combo2" << QByteArray();
        QTest::addRow("%s at the end of the map type", bad.name)
            << a << QStringLiteral("osm") + bad.character << "http://b/" << true << mapTypeNotice << "Combo2"
            << QByteArray();
        QTest::addRow("%s in URL", bad.name)
            << a << "osm" << QStringLiteral("http://b/") + bad.character + u'x' << false << urlNotice
            << "Combo1" << QByteArray();
    }
}
