// Server URLs as the add-server dialog checks, compares and shows them.
#include "core/servers/ServerUrl.h"

#include <QtTest>

namespace {

const QString protocolNotice = QStringLiteral(
    "Die Server-URL muss mit http://, https://, ftp:// oder ftps:// beginnen und einen Servernamen enthalten.");
const QString incompleteNotice =
    QStringLiteral("Die Server-URL enthält Platzhalter, aber nicht alle: nötig sind {z}, {x} und {y} oder {-y}.");

QString unknownNotice(const QString& placeholder)
{
    return QStringLiteral("Die Server-URL enthält den unbekannten Platzhalter \"%1\". Erlaubt sind {z}, {x}, {y} "
                          "und {-y}.")
        .arg(placeholder);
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
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("notice"); // empty: accepted

        QTest::newRow("http") << "http://a/" << "";
        QTest::newRow("https with key") << "https://tile.example/{z}/{x}/{y}.png?key=AbC" << "";
        QTest::newRow("ftp with user and password") << "ftp://user:Secret@ftp.example:2121/tiles/" << "";
        QTest::newRow("ftps") << "ftps://a/" << "";
        QTest::newRow("scheme in capitals") << "HTTPS://A/" << "";
        QTest::newRow("IPv6 host") << "http://[::1]:8080/" << "";
        QTest::newRow("TMS template") << "http://a/{z}/{x}/{-y}.png" << "";
        QTest::newRow("both rows") << "http://a/{z}/{x}/{y}-{-y}" << "";
        QTest::newRow("suffix") << "http://a/{z}/{x}/{y}@2x.png" << "";
        QTest::newRow("no scheme") << "kein url" << protocolNotice;
        QTest::newRow("other scheme") << "file:///etc/passwd" << protocolNotice;
        QTest::newRow("gopher") << "gopher://a/" << protocolNotice;
        QTest::newRow("scheme without slashes") << "http:a/b/c" << protocolNotice;
        QTest::newRow("no host") << "http://" << protocolNotice;
        QTest::newRow("no host before the path") << "http:///tiles/" << protocolNotice;
        QTest::newRow("only a user") << "ftp://user@/" << protocolNotice;
        QTest::newRow("only a port") << "http://:8080/" << protocolNotice;
        QTest::newRow("zoom missing") << "http://a/{x}/{y}.png" << incompleteNotice;
        QTest::newRow("row missing") << "http://a/{z}/{x}.png" << incompleteNotice;
        QTest::newRow("only a TMS row") << "http://a/tiles?y={-y}" << incompleteNotice;
        QTest::newRow("unknown placeholder") << "http://{s}.a/{z}/{x}/{y}.png" << unknownNotice("{s}");
        QTest::newRow("placeholder in capitals") << "http://a/{Z}/{x}/{y}" << unknownNotice("{Z}");
        QTest::newRow("unknown beside an incomplete set") << "http://a/{z}/{r}" << unknownNotice("{r}");
        QTest::newRow("empty braces") << "http://a/{}/{z}/{x}/{y}" << unknownNotice("{}");
        QTest::newRow("brace never closed") << "http://a/{z}/{x}/{y" << unknownNotice("{y");
        QTest::newRow("closing brace alone") << "http://a/z}/x/y" << unknownNotice("}");
        QTest::newRow("blank inside") << "http://a/{ z}/{x}/{y}" << unknownNotice("{ z}");
    }

    void urlIsCheckedAsTheDialogDoes()
    {
        QFETCH(QString, url);
        QTEST(serverUrlRefusal(url), "notice");
    }

    void onlySchemeAndHostAreLowerCased_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("key in the query") << "HTTPS://Tile.Example/{z}/{x}/{y}.png?Key=AbC"
                                          << "https://tile.example/{z}/{x}/{y}.png?Key=AbC";
        QTest::newRow("path") << "http://A.example/Tiles/OSM/" << "http://a.example/Tiles/OSM/";
        QTest::newRow("user and password") << "FTP://User:PassWord@FTP.Example:21/Maps/"
                                           << "ftp://User:PassWord@ftp.example:21/Maps/";
        QTest::newRow("at sign in the path") << "http://H/@Me/" << "http://h/@Me/";
        QTest::newRow("fragment") << "http://H#Top" << "http://h#Top";
        QTest::newRow("query right after the host") << "http://H?Key=X" << "http://h?Key=X";
        QTest::newRow("no scheme") << "Kein URL" << "Kein URL";
    }

    void onlySchemeAndHostAreLowerCased()
    {
        QFETCH(QString, url);
        QTEST(normalisedServerUrl(url), "normalised");
    }

    void passwordIsMasked_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("password") << "ftp://user:Secret@h/tiles/" << "ftp://user:***@h/tiles/";
        QTest::newRow("password with a colon") << "ftp://u:a:b@h/" << "ftp://u:***@h/";
        QTest::newRow("password with an at sign") << "ftp://u:p@ss@h:21/" << "ftp://u:***@h:21/";
        QTest::newRow("user only") << "ftp://user@h:21/" << "ftp://user@h:21/";
        QTest::newRow("empty password") << "ftp://user:@h/" << "ftp://user:@h/";
        QTest::newRow("no user, port") << "http://h:8080/a:b@c" << "http://h:8080/a:b@c";
        QTest::newRow("key in the query stays") << "https://h/{z}/{x}/{y}?key=abc" << "https://h/{z}/{x}/{y}?key=abc";
    }

    void passwordIsMasked()
    {
        QFETCH(QString, url);
        QTEST(maskedServerUrl(url), "shown");
    }

    void maskedUrlStandsForTheStoredOne_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("url");
        const QString stored = QStringLiteral("ftp://u:Secret@H/tiles/");
        QTest::newRow("picked from the drop-down") << "ftp://u:***@H/tiles/" << stored;
        QTest::newRow("host case differs") << "ftp://u:***@h/tiles/" << stored;
        QTest::newRow("another path") << "ftp://u:***@h/Tiles/" << "ftp://u:***@h/Tiles/";
        QTest::newRow("another password") << "ftp://u:Other@H/tiles/" << "ftp://u:Other@H/tiles/";
        QTest::newRow("stored without password") << "ftp://v@H/" << "ftp://v@H/";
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
        QTest::newRow("host case") << "osm" << "http://A.Example/t/" << "osm" << "http://a.example/t/" << true;
        QTest::newRow("scheme case") << "osm" << "HTTP://a/" << "osm" << "http://a/" << true;
        QTest::newRow("map type case") << "OSM" << "http://a/" << "osm" << "http://a/" << true;
        QTest::newRow("path case") << "osm" << "http://a/T/" << "osm" << "http://a/t/" << false;
        QTest::newRow("key case") << "osm" << "http://a/?key=Ab" << "osm" << "http://a/?key=ab" << false;
        QTest::newRow("user case") << "osm" << "ftp://U@a/" << "osm" << "ftp://u@a/" << false;
        QTest::newRow("final slash") << "osm" << "http://a" << "osm" << "http://a/" << false;
        QTest::newRow("sharp s is no SS") << "STRASSE" << "http://a/" << QString::fromUtf8("Stra\u00dfe")
                                          << "http://a/" << false;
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
        const ServerEntry entry = server(QStringLiteral("osm"), QStringLiteral("ftp://u:Secret@h/{z}/{x}/{y}.png"));
        QCOMPARE(ServerListText(entry), QStringLiteral("osm\t\tftp://u:***@h/{z}/{x}/{y}.png"));
        const QString line = storedServerLine(entry);
        QCOMPARE(line, QStringLiteral("0|0|ftp://u:Secret@h/{z}/{x}/{y}.png|osm|"));
        QCOMPARE(parseServerLine(line)->Url, entry.Url);
    }
};

QTEST_MAIN(TestServerUrl)
#include "test_server_url.moc"
