// Tile URLs built from a server URL and a request line's fields.
#include "core/errors/RuntimeError.h"
#include "core/fetch/SlotTable.h"

#include <QtTest>

namespace {

// The fields stay text, as they come from a request line. Leading zeros, signs and letters
// therefore reach tileUrl() unchanged, and it has to deal with them.
TileJob job(const QString& zoom, const QString& x, const QString& y)
{
    TileJob tile;
    tile.MapType = QStringLiteral("osm");
    tile.Zoom = zoom;
    tile.TileX = x;
    tile.TileY = y;
    return tile;
}

ServerEntry osmServer(const QString& url)
{
    ServerEntry server;
    server.Url = url;
    server.MapType = QStringLiteral("osm");
    return server;
}

} // namespace

class TestTileUrl : public QObject {
    Q_OBJECT

private slots:
    void urlIsBuiltForTheTile_data()
    {
        // A URL without a tile placeholder is a base: zoom/x/y.png goes at its very end, after a
        // slash if it has none, even behind a query. A subdomain placeholder alone does not make
        // it a template.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("tile"); // zoom x y, as in a request line
        // In a template the fields are percent-encoded, so "0&key=other" becomes "0%26key%3Dother"
        // and cannot start a parameter of its own. Behind a base URL they are added as they stand.
        QTest::addColumn<QString>("url");
        // {-y} counts rows from the other end, 2^zoom - 1 - row: at zoom 5, row 11 gives 31 - 11 =
        // 20. {q} has one digit per zoom, the column's bit plus twice the row's bit, highest bit
        // first: zoom 3, column 3 (011), row 5 (101) gives 2, 1, 3. At zoom 0 there is no bit and
        // so no digit. Both work on numbers, so "02" is zoom 2, while {z} repeats the text as
        // given.
        const struct {
            const char* name;
            const char* server;
            const char* tile;
            const char* url;
        } rows[] = {
            {"no placeholder, zoom/x/y.png appended", "http://h/tiles/", "5 17 11",
             "http://h/tiles/5/17/11.png"},
            {"no placeholder, slash added", "ftp://h", "5 17 11", "ftp://h/5/17/11.png"},
            {"no placeholder, query kept before the tile", "http://h/t?key=abc", "1 0 1",
             "http://h/t?key=abc/1/0/1.png"},
            {"no placeholder, fields as they stand", "http://h/", "05 a&b x=y", "http://h/05/a&b/x=y.png"},
            {"path template", "http://h/{z}/{x}/{y}.png", "5 17 11", "http://h/5/17/11.png"},
            {"query string after the tile", "https://h/tiles/{z}/{x}/{y}.png?key=AbC123", "5 17 11",
             "https://h/tiles/5/17/11.png?key=AbC123"},
            {"suffix and another file type", "http://h/{z}/{x}/{y}@2x.jpg", "3 2 1", "http://h/3/2/1@2x.jpg"},
            {"placeholders in the query, any order", "http://h/tile?y={y}&x={x}&zoom={z}&k=1", "7 64 42",
             "http://h/tile?y=42&x=64&zoom=7&k=1"},
            {"placeholder in the host", "http://t{z}.h/{x}_{y}", "2 1 3", "http://t2.h/1_3"},
            {"placeholder twice", "http://h/{z}/{x}/{y}/{z}", "4 3 2", "http://h/4/3/2/4"},
            {"no slash appended to a template", "http://h/{z}-{x}-{y}", "1 1 0", "http://h/1-1-0"},
            {"fields are not read as placeholders", "http://h/{z}/{x}/{y}", "{x} {y} {z}",
             "http://h/%7Bx%7D/%7By%7D/%7Bz%7D"},
            {"fields cannot add to the query", "http://h/t?x={x}&y={y}&z={z}", "1 0&key=other 0+1",
             "http://h/t?x=0%26key%3Dother&y=0%2B1&z=1"},
            {"TMS at zoom 0", "http://h/{z}/{x}/{-y}.png", "0 0 0", "http://h/0/0/0.png"},
            {"TMS at zoom 1", "http://h/{z}/{x}/{-y}.png", "1 1 0", "http://h/1/1/1.png"},
            {"TMS at zoom 5", "http://h/{z}/{x}/{-y}.png", "5 17 11", "http://h/5/17/20.png"},
            {"TMS at zoom 18, last row", "http://h/{z}/{x}/{-y}.png", "18 0 262143", "http://h/18/0/0.png"},
            {"TMS at zoom 30", "http://h/{z}/{x}/{-y}.png", "30 0 0", "http://h/30/0/1073741823.png"},
            {"TMS, leading zeros read as numbers", "http://h/{z}/{x}/{-y}.png", "02 1 01",
             "http://h/02/1/2.png"},
            {"TMS beside the row", "http://h/{z}/{x}/{y}/{-y}", "2 0 1", "http://h/2/0/1/2"},
            {"quadkey at zoom 3", "http://h/tiles/{q}.png", "3 3 5", "http://h/tiles/213.png"},
            {"quadkey at zoom 1", "http://h/{q}", "1 1 0", "http://h/1"},
            {"quadkey at zoom 0 is empty", "http://h/a{q}.jpeg?g=1", "0 0 0", "http://h/a.jpeg?g=1"},
            {"quadkey of the last tile", "http://h/{q}", "4 15 15", "http://h/3333"},
            {"quadkey, leading zeros read as numbers", "http://h/{q}", "02 01 2", "http://h/21"},
            {"quadkey at zoom 30", "http://h/{q}", "30 0 1073741823",
             "http://h/222222222222222222222222222222"},
            {"quadkey beside zoom and row", "http://h/{z}/{q}/{y}", "2 1 2", "http://h/2/21/2"},
            {"subdomain only: a base URL", "http://{s}.h/tiles", "5 17 11", "http://a.h/tiles/5/17/11.png"},
            {"named subdomains only: a base URL", "http://t{s:7,8}.h/", "1 0 1", "http://t7.h/1/0/1.png"},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << QString::fromUtf8(row.server) << QString::fromUtf8(row.tile)
                                    << QString::fromUtf8(row.url);
    }

    void urlIsBuiltForTheTile()
    {
        QFETCH(QString, server);
        QFETCH(QString, tile);
        // Empty parts are kept, so a field may be empty but there are still three of them.
        const QStringList fields = tile.split(u' ');
        QCOMPARE(fields.size(), 3);
        // QTEST compares with the "url" column of the current row directly, so that column needs
        // no QFETCH.
        QTEST(tileUrl(server, job(fields.at(0), fields.at(1), fields.at(2))), "url");
    }

    // {s} and {s:...} take their values in turn, counted by the caller; a value is used for every
    // subdomain placeholder of the URL.
    void subdomainsTakeTheirTurns_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<quint64>("turn");
        QTest::addColumn<QString>("url");
        // A plain {s} stands for the letters a, b and c, while {s:1,2,3} brings its own values.
        const QString lettered = QStringLiteral("http://{s}.h/{z}/{x}/{y}.png");
        const QString numbered = QStringLiteral("http://t{s:1,2,3}.h/{q}.png");
        // The fourth entry is a again, because turn 3 has used up the three letters and starts
        // over.
        const QStringList letters{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                  QStringLiteral("a")};
        for (quint64 turn = 0; turn < 4; ++turn) {
            QTest::addRow("{s}, turn %llu", turn)
                << lettered << turn
                << QStringLiteral("http://%1.h/3/3/5.png").arg(letters.at(qsizetype(turn)));
            // The value at turn modulo 3 is used, so turns 0 to 3 give 1, 2, 3 and 1.
            QTest::addRow("{s:1,2,3}, turn %llu", turn)
                << numbered << turn << QStringLiteral("http://t%1.h/213.png").arg(turn % 3 + 1);
        }
        // The highest 64-bit number, 18446744073709551615, is divisible by 3 and so gives the
        // first letter. A turn narrowed to a signed type would be -1 here.
        QTest::newRow("last turn") << lettered << ~quint64(0) << QStringLiteral("http://a.h/3/3/5.png");
        QTest::newRow("one value") << QStringLiteral("http://{s:Tile-2}.h/{q}") << quint64(5)
                                   << QStringLiteral("http://Tile-2.h/213");
        // Both placeholders show c: one call uses one turn, however often the subdomain occurs in
        // the URL.
        QTest::newRow("the same value twice")
            << QStringLiteral("http://{s}.h/{s}/{q}") << quint64(2) << QStringLiteral("http://c.h/c/213");
        // Two values and turn 3 leave a remainder of 1, the second value, and the tile is then
        // appended as for any base URL.
        QTest::newRow("base URL") << QStringLiteral("http://{s:x,y}.h/t") << quint64(3)
                                  << QStringLiteral("http://y.h/t/3/3/5.png");
    }

    void subdomainsTakeTheirTurns()
    {
        QFETCH(QString, server);
        QFETCH(quint64, turn);
        // The tile is the same in each row, 3/3/5 with quadkey 213, so the rows differ by server
        // and turn only.
        QTEST(tileUrl(server, job(QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("5")), turn),
              "url");
    }

    // {-y} and {q} need a zoom of 0 to 30 and a column and row of that zoom, all decimal numbers.
    void impossibleTileNumberIsARunTimeError_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("tile"); // zoom x y, as in a request line
        QTest::addColumn<int>("number");
        // This template needs the zoom and the row as numbers, the quadkey one below needs the
        // column as well, so bad columns are tried with the latter.
        const char* tms = "http://h/{z}/{x}/{-y}.png";
        const char* quad = "http://{s}.h/{q}.png";
        // The error tells text that is no number from a number that does not fit. Only the digits
        // 0 to 9 count, so a sign, an empty field or a digit of another script is a type mismatch.
        // Zoom 3 has rows 0 to 7, so 8 overflows, and a number too long for 64 bits is still an
        // overflow.
        const struct {
            const char* name;
            const char* server;
            const char* tile;
            int number;
        } rows[] = {
            {"row not a number", tms, "3 0 a1", RuntimeError::TypeMismatch},
            {"zoom not a number", tms, "z 0 1", RuntimeError::TypeMismatch},
            {"negative row", tms, "3 0 -1", RuntimeError::TypeMismatch},
            {"empty row", tms, "3 0 ", RuntimeError::TypeMismatch},
            {"arabic-indic digit", tms, "3 0 \u0661", RuntimeError::TypeMismatch},
            {"row beyond the zoom", tms, "3 0 8", RuntimeError::Overflow},
            {"row beyond zoom 0", tms, "0 0 1", RuntimeError::Overflow},
            {"zoom beyond 30", tms, "31 0 0", RuntimeError::Overflow},
            {"huge zoom", tms, "99999999999999999999 0 0", RuntimeError::Overflow},
            {"huge row", tms, "30 0 99999999999999999999", RuntimeError::Overflow},
            {"quadkey, column not a number", quad, "3 x 1", RuntimeError::TypeMismatch},
            {"quadkey, negative column", quad, "3 -1 1", RuntimeError::TypeMismatch},
            {"quadkey, row not a number", quad, "3 1 +1", RuntimeError::TypeMismatch},
            {"quadkey, zoom not a number", quad, " 1 1", RuntimeError::TypeMismatch},
            {"quadkey, column beyond the zoom", quad, "3 8 0", RuntimeError::Overflow},
            {"quadkey, row beyond the zoom", quad, "2 0 4", RuntimeError::Overflow},
            {"quadkey beyond zoom 0", quad, "0 1 0", RuntimeError::Overflow},
            {"quadkey, zoom beyond 30", quad, "31 0 0", RuntimeError::Overflow},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << QString::fromUtf8(row.server) << QString::fromUtf8(row.tile)
                                    << row.number;
    }

    void impossibleTileNumberIsARunTimeError()
    {
        QFETCH(QString, server);
        QFETCH(QString, tile);
        QFETCH(int, number);
        // " 1 1" splits into an empty zoom, column 1 and row 1, and "3 0 " ends in an empty row,
        // which is how the table writes missing fields.
        const QStringList fields = tile.split(u' ');
        QCOMPARE(fields.size(), 3);
        try {
            const QString url = tileUrl(server, job(fields.at(0), fields.at(1), fields.at(2)));
            // Reached only if no error was thrown. QFAIL leaves the slot and puts the URL that was
            // built into the message.
            QFAIL(qPrintable(QStringLiteral("no error, URL ") + url));
        } catch (const RuntimeError& error) {
            // The type alone is not enough, since both kinds of failure throw RuntimeError and
            // differ in their number.
            QCOMPARE(error.number(), number);
        }
    }

    // A slot keeps a template as it stands; a URL without placeholders, or with subdomains only, gets
    // its final "/".
    void slotTableKeepsTemplates()
    {
        const ServerEntry plain = osmServer(QStringLiteral("http://h/tiles"));
        const ServerEntry keyed = osmServer(QStringLiteral("http://h/{z}/{x}/{y}.png?key=abc"));
        // Has a zoom and a column but no placeholder for the row, so it does not count as a
        // template and gets the final slash.
        const ServerEntry incomplete = osmServer(QStringLiteral("http://h/{z}/{x}"));
        const ServerEntry quadkeys = osmServer(QStringLiteral("http://{s:t1,t2}.h/{q}"));
        const ServerEntry subdomains = osmServer(QStringLiteral("http://{s}.h/tiles"));
        // The servers of the first list take slots 1 and 2, those of the second follow in slots 3
        // to 5, each list in its own order.
        const SlotTables tables = buildSlotTables({keyed, quadkeys}, {plain, incomplete, subdomains}, false);
        // Five servers make six entries, since the servers start at index 1.
        QCOMPARE(tables.SlotTable.size(), 6);
        // A slash added here would end up behind the key and change its value.
        QCOMPARE(tables.SlotTable.at(1).Url, keyed.Url);
        QCOMPARE(tables.SlotTable.at(2).Url, quadkeys.Url);
        QCOMPARE(tables.SlotTable.at(3).Url, QStringLiteral("http://h/tiles/"));
        QCOMPARE(tables.SlotTable.at(4).Url, QStringLiteral("http://h/{z}/{x}/"));
        QCOMPARE(tables.SlotTable.at(5).Url, QStringLiteral("http://{s}.h/tiles/"));
    }
};

// The rows of a _data slot are built before its test runs, and no slot depends on another, so each
// can be run alone by its name.
QTEST_MAIN(TestTileUrl)
#include "test_tile_url.moc"
