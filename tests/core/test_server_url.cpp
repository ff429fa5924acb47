// Server URLs as the add-server dialog checks, compares and shows them.
#include "core/servers/ServerUrl.h"

#include <QtTest>
#include <initializer_list>

namespace {

const QString protocolNotice = QStringLiteral("Die Server-URL muss mit http://, https://, ftp:// oder "
                                              "ftps:// beginnen und einen Servernamen enthalten.");
const QString incompleteNotice = QStringLiteral(
    "Die Server-URL enthält Platzhalter, aber nicht alle: nötig sind {z}, {x} und {y} oder {-y}.");

QString unknownNotice(const QString& placeholder)
{
    return QStringLiteral(
               "Die Server-URL enthält den unbekannten Platzhalter \"%1\". Erlaubt sind {z}, {x}, {y}, "
               "{-y}, {q}, {s} und {s:a,b,…}.")
        .arg(placeholder);
}

QString subdomainNotice(const QString& placeholder)
{
    return QStringLiteral("Die Server-URL enthält den Platzhalter \"%1\" mit ungültigen Subdomains: Jede "
                          "der durch Kommas getrennten Subdomains darf nur aus Buchstaben ohne Umlaute, "
                          "Ziffern und \"-\" bestehen und nicht leer sein.")
        .arg(placeholder);
}

struct TextCase {
    const char* name;
    const char* input;
    QString expected;
};

// Rows of two text columns.
void addTextRows(const char* input, const char* expected, std::initializer_list<TextCase> rows)
{
    QTest::addColumn<QString>(input);
    QTest::addColumn<QString>(expected);
    for (const TextCase& row : rows)
        QTest::newRow(row.name) << QString::fromUtf8(row.input) << row.expected;
}

ServerEntry server(const QString& mapType, const QString& url)
{
    ServerEntry entry;
    entry.MapType = mapType;
    entry.Url = url;
    return entry;
}

} // namespace

class TestServerUrl : public QObject {
    Q_OBJECT

private slots:
    void urlIsCheckedAsTheDialogDoes_data()
    {
        const QString accepted;
        addTextRows(
            "url", "notice",
            {
                {"http", "http://a/", accepted},
                {"https with key", "https://tile.example/{z}/{x}/{y}.png?key=AbC", accepted},
                {"ftp with user and password", "ftp://user:Secret@ftp.example:2121/tiles/", accepted},
                {"ftps", "ftps://a/", accepted},
                {"scheme in capitals", "HTTPS://A/", accepted},
                {"IPv6 host", "http://[::1]:8080/", accepted},
                {"TMS template", "http://a/{z}/{x}/{-y}.png", accepted},
                {"both rows", "http://a/{z}/{x}/{y}-{-y}", accepted},
                {"suffix", "http://a/{z}/{x}/{y}@2x.png", accepted},
                {"no scheme", "kein url", protocolNotice},
                {"other scheme", "file:///etc/passwd", protocolNotice},
                {"gopher", "gopher://a/", protocolNotice},
                {"scheme without slashes", "http:a/b/c", protocolNotice},
                {"no host", "http://", protocolNotice},
                {"no host before the path", "http:///tiles/", protocolNotice},
                {"only a user", "ftp://user@/", protocolNotice},
                {"only a port", "http://:8080/", protocolNotice},
                {"zoom missing", "http://a/{x}/{y}.png", incompleteNotice},
                {"row missing", "http://a/{z}/{x}.png", incompleteNotice},
                {"only a TMS row", "http://a/tiles?y={-y}", incompleteNotice},
                {"subdomains", "http://{s}.a/{z}/{x}/{y}.png", accepted},
                {"named subdomains", "https://t{s:1,2,3}.a/{z}/{x}/{-y}.png", accepted},
                {"capitals and hyphens", "http://{s:Tile-A,b-2}.a/{z}/{x}/{y}", accepted},
                {"quadkey", "http://a/tiles/{q}.png?g=1", accepted},
                {"quadkey and subdomains", "http://ecn.t{s:0,1,2,3}.a/tiles/a{q}.jpeg", accepted},
                {"subdomains of a base URL", "http://{s}.a/tiles/", accepted},
                {"quadkey beside a zoom", "http://a/{z}/{q}", accepted},
                {"unknown placeholder", "http://{r}.a/{z}/{x}/{y}.png", unknownNotice(QStringLiteral("{r}"))},
                {"subdomains in capitals", "http://{S}.a/{z}/{x}/{y}.png",
                 unknownNotice(QStringLiteral("{S}"))},
                {"subdomains without a colon", "http://{s1,2}.a/{q}",
                 unknownNotice(QStringLiteral("{s1,2}"))},
                {"subdomains beside an incomplete set", "http://{s}.a/{z}/{x}", incompleteNotice},
                {"no subdomain named", "http://{s:}.a/{q}", subdomainNotice(QStringLiteral("{s:}"))},
                {"empty subdomain", "http://{s:a,,b}.a/{q}", subdomainNotice(QStringLiteral("{s:a,,b}"))},
                {"final comma", "http://{s:a,b,}.a/{q}", subdomainNotice(QStringLiteral("{s:a,b,}"))},
                {"blank in a subdomain", "http://{s:a, b}.a/{q}",
                 subdomainNotice(QStringLiteral("{s:a, b}"))},
                {"dot in a subdomain", "http://{s:a.b}.a/{q}", subdomainNotice(QStringLiteral("{s:a.b}"))},
                {"umlaut in a subdomain", "http://{s:\xc3\xa4}.a/{q}",
                 subdomainNotice(QStringLiteral("{s:ä}"))},
                {"underscore in a subdomain", "http://{s:a_b}.a/{q}",
                 subdomainNotice(QStringLiteral("{s:a_b}"))},
                {"subdomains never closed", "http://{s:a,b/{q}",
                 subdomainNotice(QStringLiteral("{s:a,b/{q}"))},
                {"placeholder in capitals", "http://a/{Z}/{x}/{y}", unknownNotice(QStringLiteral("{Z}"))},
                {"unknown beside an incomplete set", "http://a/{z}/{r}",
                 unknownNotice(QStringLiteral("{r}"))},
                {"empty braces", "http://a/{}/{z}/{x}/{y}", unknownNotice(QStringLiteral("{}"))},
                {"brace never closed", "http://a/{z}/{x}/{y", unknownNotice(QStringLiteral("{y"))},
                {"closing brace alone", "http://a/z}/x/y", unknownNotice(QStringLiteral("}"))},
                {"blank inside", "http://a/{ z}/{x}/{y}", unknownNotice(QStringLiteral("{ z}"))},
            });
    }

    void urlIsCheckedAsTheDialogDoes()
    {
        QFETCH(QString, url);
        QTEST(serverUrlRefusal(url), "notice");
    }

    void onlySchemeAndHostAreLowerCased_data()
    {
        addTextRows(
            "url", "normalised",
            {
                {"key in the query", "HTTPS://Tile.Example/{z}/{x}/{y}.png?Key=AbC",
                 QStringLiteral("https://tile.example/{z}/{x}/{y}.png?Key=AbC")},
                {"path", "http://A.example/Tiles/OSM/", QStringLiteral("http://a.example/Tiles/OSM/")},
                {"user and password", "FTP://User:PassWord@FTP.Example:21/Maps/",
                 QStringLiteral("ftp://User:PassWord@ftp.example:21/Maps/")},
                {"at sign in the path", "http://H/@Me/", QStringLiteral("http://h/@Me/")},
                {"fragment", "http://H#Top", QStringLiteral("http://h#Top")},
                {"query right after the host", "http://H?Key=X", QStringLiteral("http://h?Key=X")},
                {"no scheme", "Kein URL", QStringLiteral("Kein URL")},
            });
    }

    void onlySchemeAndHostAreLowerCased()
    {
        QFETCH(QString, url);
        QTEST(normalisedServerUrl(url), "normalised");
    }

    void passwordIsMasked_data()
    {
        addTextRows(
            "url", "shown",
            {
                {"password", "ftp://user:Secret@h/tiles/", QStringLiteral("ftp://user:***@h/tiles/")},
                {"password with a colon", "ftp://u:a:b@h/", QStringLiteral("ftp://u:***@h/")},
                {"password with an at sign", "ftp://u:p@ss@h:21/", QStringLiteral("ftp://u:***@h:21/")},
                {"user only", "ftp://user@h:21/", QStringLiteral("ftp://user@h:21/")},
                {"empty password", "ftp://user:@h/", QStringLiteral("ftp://user:@h/")},
                {"no user, port", "http://h:8080/a:b@c", QStringLiteral("http://h:8080/a:b@c")},
                {"key in the query stays", "https://h/{z}/{x}/{y}?key=abc",
                 QStringLiteral("https://h/{z}/{x}/{y}?key=abc")},
            });
    }

    void passwordIsMasked()
    {
        QFETCH(QString, url);
        QTEST(maskedServerUrl(url), "shown");
    }

    void maskedUrlStandsForTheStoredOne_data()
    {
        const QString stored = QStringLiteral("ftp://u:Secret@H/tiles/");
        addTextRows(
            "typed", "url",
            {
                {"picked from the drop-down", "ftp://u:***@H/tiles/", stored},
                {"host case differs", "ftp://u:***@h/tiles/", stored},
                {"another path", "ftp://u:***@h/Tiles/", QStringLiteral("ftp://u:***@h/Tiles/")},
                {"another password", "ftp://u:Other@H/tiles/", QStringLiteral("ftp://u:Other@H/tiles/")},
                {"stored without password", "ftp://v@H/", QStringLiteral("ftp://v@H/")},
            });
    }

    void maskedUrlStandsForTheStoredOne()
    {
        QFETCH(QString, typed);
        const QStringList stored{QStringLiteral("http://a/"), QStringLiteral("ftp://u:Secret@H/tiles/"),
                                 QStringLiteral("ftp://v@H/")};
        QTEST(unmaskedServerUrl(typed, stored), "url");
    }

    void sameServerComparesTheNormalisedForm_data()
    {
        QTest::addColumn<QString>("mapTypeA");
        QTest::addColumn<QString>("urlA");
        QTest::addColumn<QString>("mapTypeB");
        QTest::addColumn<QString>("urlB");
        QTest::addColumn<bool>("same");
        const struct {
            const char* name;
            const char* mapTypeA;
            const char* urlA;
            const char* mapTypeB;
            const char* urlB;
            bool same;
        } rows[] = {
            {"host case", "osm", "http://A.Example/t/", "osm", "http://a.example/t/", true},
            {"scheme case", "osm", "HTTP://a/", "osm", "http://a/", true},
            {"map type case", "OSM", "http://a/", "osm", "http://a/", true},
            {"path case", "osm", "http://a/T/", "osm", "http://a/t/", false},
            {"key case", "osm", "http://a/?key=Ab", "osm", "http://a/?key=ab", false},
            {"user case", "osm", "ftp://U@a/", "osm", "ftp://u@a/", false},
            {"final slash", "osm", "http://a", "osm", "http://a/", false},
            {"sharp s is no SS", "STRASSE", "http://a/", "Stra\u00dfe", "http://a/", false},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << QString::fromUtf8(row.mapTypeA) << QString::fromUtf8(row.urlA)
                                    << QString::fromUtf8(row.mapTypeB) << QString::fromUtf8(row.urlB)
                                    << row.same;
    }

    void sameServerComparesTheNormalisedForm()
    {
        QFETCH(QString, mapTypeA);
        QFETCH(QString, urlA);
        QFETCH(QString, mapTypeB);
        QFETCH(QString, urlB);
        QFETCH(bool, same);
        QCOMPARE(isSameServer(server(mapTypeA, urlA), server(mapTypeB, urlB)), same);
        QCOMPARE(isSameServer(server(mapTypeB, urlB), server(mapTypeA, urlA)), same);
    }

    // The lists show the password masked; the stored line keeps it.
    void listTextMasksWhatTheLineStores()
    {
        const ServerEntry entry =
            server(QStringLiteral("osm"), QStringLiteral("ftp://u:Secret@h/{z}/{x}/{y}.png"));
        QCOMPARE(ServerListText(entry), QStringLiteral("osm\t\tftp://u:***@h/{z}/{x}/{y}.png"));
        const QString line = storedServerLine(entry);
        QCOMPARE(line, QStringLiteral("0|0|ftp://u:Secret@h/{z}/{x}/{y}.png|osm|"));
        QCOMPARE(parseServerLine(line)->Url, entry.Url);
    }
};

QTEST_MAIN(TestServerUrl)
#include "test_server_url.moc"
