// Tile URLs built from a server URL and a request line's fields.
#include "core/fetch/SlotTable.h"
#include "core/text/RuntimeError.h"

#include <QtTest>

namespace {

// The numbers are passed as text, so that forms such as "05", "a1" or an empty field reach
// tileUrl() unchanged.
TileJob job(const QString& zoom, const QString& x, const QString& y)
{
    TileJob tile;
    tile.MapType = QStringLiteral("osm");
    tile.Zoom = zoom;
    tile.TileX = x;
    tile.TileY = y;
    return tile;
}

} // namespace

class TestTileUrl : public QObject {
    Q_OBJECT

private slots:
    // The rows cover two ways of building a URL. Without placeholders, the fields are appended as
    // zoom/x/y.png just as they stand, even "a&b". In a template they are percent-encoded as they
    // are put in, so "0&key=other" becomes 0%26key%3Dother and cannot start a new query parameter.
    // Encoded braces also keep a field such as "{y}" from being replaced in turn.
    void urlIsBuiltForTheTile_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("tile"); // zoom x y, as in a request line
        QTest::addColumn<QString>("url");
        // {-y} counts rows from the other end: 2^zoom - 1 - y. At zoom 5, row 11 becomes 32 - 1 -
        // 11 = 20, and at zoom 18 the last row, 262143, becomes 0. The arithmetic reads "02" and
        // "01" as numbers, giving 4 - 1 - 1 = 2, while {z} still writes "02".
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
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << QString::fromUtf8(row.server) << QString::fromUtf8(row.tile)
                                    << QString::fromUtf8(row.url);
    }

    void urlIsBuiltForTheTile()
    {
        QFETCH(QString, server);
        QFETCH(QString, tile);
        const QStringList fields = tile.split(u' ');
        // Ends the row here if the text does not split into three fields, before at(1) and at(2)
        // could go out of range.
        QCOMPARE(fields.size(), 3);
        // QTEST compares the result with the current row's value in the column "url".
        QTEST(tileUrl(server, job(fields.at(0), fields.at(1), fields.at(2))), "url");
    }

    // {-y} needs a zoom of 0 to 30 and a row of that zoom, both decimal numbers.
    void impossibleTmsRowIsARunTimeError_data()
    {
        QTest::addColumn<QString>("zoom");
        QTest::addColumn<QString>("y");
        QTest::addColumn<int>("number");
        // Text that is not made of plain digits, including a sign or an empty field, is a
        // TypeMismatch. A decimal number out of range is an Overflow: zoom 3 has rows 0 to 7, so
        // row 8 is refused. The twenty nines exceed 64 bits and must still count as too large, not
        // as text that is no number.
        const struct {
            const char* name;
            const char* zoom;
            const char* y;
            int number;
        } rows[] = {
            {"row not a number", "3", "a1", RuntimeError::TypeMismatch},
            {"zoom not a number", "z", "1", RuntimeError::TypeMismatch},
            {"negative row", "3", "-1", RuntimeError::TypeMismatch},
            {"empty row", "3", "", RuntimeError::TypeMismatch},
            {"arabic-indic digit", "3", "\u0661", RuntimeError::TypeMismatch},
            {"row beyond the zoom", "3", "8", RuntimeError::Overflow},
            {"row beyond zoom 0", "0", "1", RuntimeError::Overflow},
            {"zoom beyond 30", "31", "0", RuntimeError::Overflow},
            {"huge zoom", "99999999999999999999", "0", RuntimeError::Overflow},
            {"huge row", "30", "99999999999999999999", RuntimeError::Overflow},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << QString::fromUtf8(row.zoom) << QString::fromUtf8(row.y) << row.number;
    }

    void impossibleTmsRowIsARunTimeError()
    {
        QFETCH(QString, zoom);
        QFETCH(QString, y);
        QFETCH(int, number);
        try {
            // Column 0 exists at each zoom, so only the zoom or the row can cause the error.
            const QString url =
                tileUrl(QStringLiteral("http://h/{z}/{x}/{-y}.png"), job(zoom, QStringLiteral("0"), y));
            // Reached only when tileUrl() returned normally; the message shows the URL it built.
            QFAIL(qPrintable(QStringLiteral("no error, URL ") + url));
        } catch (const RuntimeError& error) {
            QCOMPARE(error.number(), number);
        }
    }

    // A slot keeps a template as it stands; a URL without placeholders gets its final "/".
    void slotTableKeepsTemplates()
    {
        ServerEntry plain;
        plain.Url = QStringLiteral("http://h/tiles");
        plain.MapType = QStringLiteral("osm");
        ServerEntry keyed;
        keyed.Url = QStringLiteral("http://h/{z}/{x}/{y}.png?key=abc");
        keyed.MapType = QStringLiteral("osm");
        ServerEntry incomplete;
        // With no placeholder for the row this is not a full template, so it is treated like a
        // plain URL and gets the final "/".
        incomplete.Url = QStringLiteral("http://h/{z}/{x}");
        incomplete.MapType = QStringLiteral("osm");
        const SlotTables tables = buildSlotTables({keyed}, {plain, incomplete}, false);
        // Three servers give four entries. The servers start at index 1, those of the first list
        // before those of the second.
        QCOMPARE(tables.SlotTable.size(), 4);
        QCOMPARE(tables.SlotTable.at(1).Url, keyed.Url);
        QCOMPARE(tables.SlotTable.at(2).Url, QStringLiteral("http://h/tiles/"));
        QCOMPARE(tables.SlotTable.at(3).Url, QStringLiteral("http://h/{z}/{x}/"));
    }
};

QTEST_MAIN(TestTileUrl)
#include "test_tile_url.moc"
