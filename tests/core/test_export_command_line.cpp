/*
 * Checks the functions behind a tile export command line: reading arguments, refusing a package
 * stored under another name, reading tile format options, choosing how a tile is encoded, and
 * building the German progress and summary texts. Most tests come in pairs: Qt Test runs the slot
 * ending in _data first, then calls the slot of the same name once per row, which fetches the
 * columns by name. The functions are called directly with values in memory, so no package is
 * opened or written. The summary test stands alone with one fixed case.
 */
#include "package/ExportCommandLine.h"
#include "package/TilePackage.h"

#include <QtTest>

// The command line of orvanto-export and the texts it shows.
class TestExportCommandLine : public QObject {
    Q_OBJECT

private slots:
    // Every row holds arguments that must parse without error. Values are streamed in the order of
    // the addColumn calls and must match the column types; plain literals for QString columns are
    // converted by Qt Test.
    void argumentsAreRead_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("file");
        // -1 serves as the marker because 0 has to stay usable as a real zoom.
        QTest::addColumn<int>("minZoom"); // -1: no --zoom
        QTest::addColumn<int>("maxZoom");
        QTest::addColumn<double>("west"); // NaN: no --bbox
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("attribution");
        QTest::newRow("folder and file")
            << QStringList{QStringLiteral("osm/osm"), QStringLiteral("osm.mbtiles")} << "osm/osm"
            << "osm.mbtiles" << -1 << -1 << qQNaN() << QString() << QString();
        // Options may precede the two positional arguments, and 3-12 gives a range with both ends
        // included in the result as min 3 and max 12.
        QTest::newRow("values after the options")
            << QStringList{QStringLiteral("--zoom"), QStringLiteral("3-12"),
                           QStringLiteral("--bbox"), QStringLiteral("5.5,47,15,55"),
                           QStringLiteral("--name"), QStringLiteral("Karte"),
                           QStringLiteral("a"),      QStringLiteral("b")}
            << "a"
            << "b" << 3 << 12 << 5.5 << "Karte" << QString();
        // Options may also stand between the positionals. A single number sets both ends, so
        // --zoom=7 is expected as min 7 and max 7.
        QTest::newRow("values after =")
            << QStringList{QStringLiteral("a"), QStringLiteral("--zoom=7"),
                           QStringLiteral("--attribution=© Beispiel"), QStringLiteral("b")}
            << "a"
            << "b" << 7 << 7 << qQNaN() << QString() << "© Beispiel";
        // The word after --name is taken as its value even though it starts with a dash. After the
        // bare -- everything is positional, so --zoom becomes the folder and needs no value.
        QTest::newRow("a folder named like an option after --")
            << QStringList{QStringLiteral("--name"), QStringLiteral("-x-"), QStringLiteral("--"),
                           QStringLiteral("--zoom"), QStringLiteral("-b.mbtiles")}
            << "--zoom"
            << "-b.mbtiles" << -1 << -1 << qQNaN() << "-x-" << QString();
    }
    void argumentsAreRead()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, dir);
        QFETCH(QString, file);
        QFETCH(int, minZoom);
        QFETCH(int, maxZoom);
        QFETCH(double, west);
        QFETCH(QString, name);
        QFETCH(QString, attribution);
        const ExportArguments parsed = parseExportArguments(arguments);
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        QCOMPARE(parsed.request.dir, dir);
        QCOMPARE(parsed.request.file, file);
        // Presence is compared before the values. A failed QCOMPARE leaves the function, so inside
        // the following block the row is known to expect a range, and an absent optional is never
        // dereferenced.
        QCOMPARE(parsed.request.zooms.has_value(), minZoom >= 0);
        if (parsed.request.zooms) {
            QCOMPARE(parsed.request.zooms->min, minZoom);
            QCOMPARE(parsed.request.zooms->max, maxZoom);
        }
        // NaN is unequal even to itself, so the marker has to be tested with qIsNaN. Of the four
        // box edges only west is compared.
        QCOMPARE(parsed.request.box.has_value(), !qIsNaN(west));
        if (parsed.request.box)
            QCOMPARE(parsed.request.box->west, west);
        QCOMPARE(parsed.request.name, name);
        QCOMPARE(parsed.request.attribution, attribution);
    }

    // An update goes only into the package of the same name, unless --update-other allows another.
    void packageOfAnotherNameIsRefused_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<bool>("updateOther");
        QTest::addColumn<bool>("refused");
        QTest::newRow("same name") << "osm"
                                   << "osm" << false << false;
        // Blanks around the stored name don't count as a difference.
        QTest::newRow("same name, blanks around") << " osm "
                                                  << "osm" << false << false;
        // A package without a stored name can't contradict the wanted one, so it is accepted
        // without the option.
        QTest::newRow("no name stored") << ""
                                        << "sat" << false << false;
        QTest::newRow("another name") << "osm"
                                      << "sat" << false << true;
        QTest::newRow("case counts") << "OSM"
                                     << "osm" << false << true;
        QTest::newRow("another name, allowed") << "osm"
                                               << "sat" << true << false;
    }
    void packageOfAnotherNameIsRefused()
    {
        QFETCH(QString, stored);
        QFETCH(QString, wanted);
        QFETCH(bool, updateOther);
        QFETCH(bool, refused);
        const QString problem = otherPackageProblem(QStringLiteral("a.mbtiles"), stored, wanted, updateOther);
        QCOMPARE(!problem.isEmpty(), refused);
        // The refusal has to name the option that lifts it, so the user can tell how to go on.
        if (refused)
            QVERIFY2(problem.contains(QStringLiteral("--update-other")), qPrintable(problem));
        // This check doesn't depend on the row: it ties the flag passed by hand above to the
        // option that sets it on the command line.
        QCOMPARE(
            parseExportArguments({QStringLiteral("--update-other"), QStringLiteral("d"), QStringLiteral("f")})
                .request.updateOther,
            true);
    }

    void tileFormatOptionsAreRead_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("background");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<int>("readQuality");
        // Empty strings stand for options not given. The result is then png, and quality still
        // reads 85 although png accepts no quality option.
        QTest::newRow("nothing given") << ""
                                       << ""
                                       << "" << true << "png" << 85;
        QTest::newRow("jpg, default quality") << "jpg"
                                              << ""
                                              << "" << true << "jpg" << 85;
        // The format is matched regardless of case, and both spellings end up as jpg in the
        // metadata. The hex digits of the colour may mix cases too.
        QTest::newRow("JPEG, quality") << "JPEG"
                                       << "70"
                                       << "#FFffff" << true << "jpg" << 70;
        QTest::newRow("webp") << "webp"
                              << "100"
                              << "" << true << "webp" << 100;
        // In the rows marked invalid, the last two columns are only fillers, since the test
        // returns before comparing them.
        QTest::newRow("gif") << "gif"
                             << ""
                             << "" << false << "" << 0;
        QTest::newRow("quality 0") << "jpg"
                                   << "0"
                                   << "" << false << "" << 0;
        QTest::newRow("quality a word") << "jpg"
                                        << "gut"
                                        << "" << false << "" << 0;
        // An option that doesn't fit the format is an error rather than being ignored, even when
        // its value would be fine for jpg.
        QTest::newRow("quality for png") << "png"
                                         << "80"
                                         << "" << false << "" << 0;
        QTest::newRow("background for webp") << "webp"
                                             << ""
                                             << "#000000" << false << "" << 0;
        QTest::newRow("background not a colour") << "jpg"
                                                 << ""
                                                 << "weiß" << false << "" << 0;
    }
    void tileFormatOptionsAreRead()
    {
        QFETCH(QString, format);
        QFETCH(QString, quality);
        QFETCH(QString, background);
        QFETCH(bool, valid);
        QFETCH(QString, metadata);
        QFETCH(int, readQuality);
        QString error;
        const std::optional<TileFormat> read = parseTileFormat(format, quality, background, &error);
        QCOMPARE(read.has_value(), valid);
        // A refused format must come with an error text. The return is needed because read is
        // empty here and is dereferenced below.
        if (!valid) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(metadataFormat(*read), metadata);
        QCOMPARE(read->quality, readQuality);
        QCOMPARE(read->background.has_value(), !background.isEmpty());
    }

    void transparentTilesStayPngForJpegWithoutBackground_data()
    {
        // The enums travel as int, a type Qt Test can store and print without any registration.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<int>("encoding");
        using K = TileFormat::Kind;
        QTest::newRow("png, opaque") << int(K::Png) << false << false << int(TileEncoding::Copy);
        QTest::newRow("png, transparent") << int(K::Png) << false << true << int(TileEncoding::Copy);
        QTest::newRow("jpg, opaque") << int(K::Jpeg) << false << false << int(TileEncoding::Jpeg);
        // JPEG has no alpha channel, so without a background colour a transparent tile is copied
        // unchanged instead of losing its transparency.
        QTest::newRow("jpg, transparent") << int(K::Jpeg) << false << true << int(TileEncoding::Copy);
        QTest::newRow("jpg, transparent, background")
            << int(K::Jpeg) << true << true << int(TileEncoding::JpegOnBackground);
        // The background matters only for transparent tiles; an opaque one is encoded as plain
        // Jpeg.
        QTest::newRow("jpg, opaque, background") << int(K::Jpeg) << true << false << int(TileEncoding::Jpeg);
        QTest::newRow("webp, transparent") << int(K::Webp) << false << true << int(TileEncoding::Webp);
    }
    void transparentTilesStayPngForJpegWithoutBackground()
    {
        QFETCH(int, kind);
        QFETCH(bool, background);
        QFETCH(bool, transparent);
        QFETCH(int, encoding);
        TileFormat format;
        format.kind = TileFormat::Kind(kind);
        // Only the presence of a colour affects the expected encoding, so one fixed value serves
        // all rows.
        if (background)
            format.background = 0xffffff;
        QCOMPARE(int(encodingFor(format, transparent)), encoding);
    }

    void progressLineShowsDoneRateAndTimeLeft_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("perSecond");
        QTest::addColumn<QString>("line");
        // With a rate of 0 no time left can be worked out, so that part is missing from the line.
        // The casts matter: a plain int would not match the qint64 column.
        QTest::newRow("rate unknown")
            << qint64(0) << qint64(32767) << 0.0 << "0 von 32.767 Kacheln, 0 Kacheln/s";
        // 32767 - 2767 leaves 30000 tiles, which at 1000 per second take 30 seconds, shown as
        // 0:30. Thousands are grouped with a dot.
        QTest::newRow("running") << qint64(2767) << qint64(32767) << 1000.0
                                 << "2.767 von 32.767 Kacheln, 1.000 Kacheln/s, noch 0:30";
        // Nothing is left, so the time is 0:00. The rate 2.5 keeps its decimal, written with a
        // comma.
        QTest::newRow("done") << qint64(12) << qint64(12) << 2.5
                              << "12 von 12 Kacheln, 2,5 Kacheln/s, noch 0:00";
    }
    void progressLineShowsDoneRateAndTimeLeft()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, perSecond);
        QFETCH(QString, line);
        QCOMPARE(exportProgressLine(done, total, perSecond), line);
    }

    void summaryNamesTilesPerZoomSkippedFilesAndSize()
    {
        ExportRequest request;
        request.file = QStringLiteral("karte.mbtiles");
        ExportResult result;
        result.written = true;
        // The total in the first line is the sum over the zooms, 1 + 1500 = 1501. A count of 1
        // also covers the singular Kachel.
        result.tilesPerZoom = {{3, 1}, {12, 1500}};
        result.skipped = 2;
        result.passedOver = 5;
        // Sizes use decimal megabytes: 2500000 / 1000000 gives 2,5 MB.
        result.packageBytes = 2500000;
        // The whole text is compared, including the order of zooms, the indentation and the final
        // line break.
        QCOMPARE(exportSummary(request, result),
                 QStringLiteral("Paket geschrieben: karte.mbtiles (1.501 Kacheln, 2,5 MB)\n"
                                "  Zoom 3: 1 Kachel\n"
                                "  Zoom 12: 1.500 Kacheln\n"
                                "  übersprungen: 2, übergangen (kein Kachelname, Verknüpfung): 5\n"));
    }
};

// Provides main with a QCoreApplication, so the test runs without a display. The moc include after
// it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestExportCommandLine)
#include "test_export_command_line.moc"
