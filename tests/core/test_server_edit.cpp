/*
 * Checks the rules for editing the server list and the settings as text: merging two edits of the
 * same lines, showing lines sorted by list, moving a line one step, keeping entry identities when
 * lines are read again, and accepting or comparing setting values. Apart from the identity test,
 * each test runs from a table: the function ending in _data declares columns and rows, and Qt Test
 * calls its partner once per row, where QFETCH takes the columns by name. Rows share no state. A
 * server line is a row of fields split by bars, the first being the list kind: 0 standard, 1
 * preferred.
 */
#include "core/config/SettingKeys.h"
#include "core/servers/ServerEdit.h"

#include <QtTest>

// Qt Test finds tests through the meta-object, so they must stay private slots. A _data function
// is tied to its test by name alone; renaming one without the other leaves the test without rows
// and QFETCH without data.
class TestServerEdit final : public QObject {
    Q_OBJECT

private slots:
    void mergeKeepsBothChanges_data();
    void mergeKeepsBothChanges();
    void linesShowTheirListAndState_data();
    void linesShowTheirListAndState();
    void stepTradesPlacesWithinTheList_data();
    void stepTradesPlacesWithinTheList();
    void adoptedLinesKeepTheirIdentity();
    void settingValuesAreCheckedAsTheWindowDoes_data();
    void settingValuesAreCheckedAsTheWindowDoes();
    void changedKeysNameWhatDiffers_data();
    void changedKeysNameWhatDiffers();
};

// base is the list both sides started from, ours and theirs are two edits of it. A line one side
// removed is gone from the result, and a line one side added is in it. Lines are told apart by
// their whole text.
void TestServerEdit::mergeKeepsBothChanges_data()
{
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<QStringList>("ours");
    QTest::addColumn<QStringList>("theirs");
    QTest::addColumn<QStringList>("merged");

    const QString a = QStringLiteral("0|0|http://a/|osm|");
    const QString b = QStringLiteral("0|0|http://b/|osm|");
    const QString c = QStringLiteral("0|0|http://c/|osm|");
    const QString p = QStringLiteral("1|0|http://p/|osm|");
    const QString x = QStringLiteral("0|0|http://x/|topo|");
    QTest::newRow("nothing changed outside")
        << QStringList{a, b} << QStringList{a, b, c} << QStringList{a, b} << QStringList{a, b, c};
    // Both additions follow a. Theirs comes first, directly after the line it follows, so the
    // result is a, x, c and not a, c, x.
    QTest::newRow("we add, they add")
        << QStringList{a} << QStringList{a, c} << QStringList{a, x} << QStringList{a, x, c};
    QTest::newRow("we remove, they add")
        << QStringList{a, b} << QStringList{b} << QStringList{a, b, x} << QStringList{b, x};
    QTest::newRow("they remove, we add")
        << QStringList{a, b} << QStringList{a, b, c} << QStringList{b} << QStringList{b, c};
    // The same addition on both sides is one change: c appears once, not twice.
    QTest::newRow("both add the same line once")
        << QStringList{a} << QStringList{a, c} << QStringList{a, c} << QStringList{a, c};
    QTest::newRow("both remove the same line")
        << QStringList{a, b} << QStringList{b} << QStringList{b} << QStringList{b};
    // A move to the other list changes the first field, so to the merge it is one line removed and
    // another added. The old text of a must not come back from theirs, although it still stands
    // there unchanged.
    QTest::newRow("we move to the preferred list, they add")
        << QStringList{a, b} << QStringList{b, QStringLiteral("1|0|http://a/|osm|")} << QStringList{x, a, b}
        << QStringList{x, b, QStringLiteral("1|0|http://a/|osm|")};
    // x is placed by its neighbour in theirs: it follows a there, so it lands between a and b and
    // not at the end.
    QTest::newRow("their line stands after the one it follows")
        << QStringList{a, b, p} << QStringList{a, b, p} << QStringList{a, x, b, p} << QStringList{a, x, b, p};
    // With no line before it in theirs, x has nothing to follow and goes to the top.
    QTest::newRow("their line at the top")
        << QStringList{a, b} << QStringList{a, b, c} << QStringList{x, a, b} << QStringList{x, a, b, c};
    // We swapped a and b while theirs kept the old order. Our order wins, and x still finds its
    // place after c.
    QTest::newRow("our order kept") << QStringList{a, b, c} << QStringList{b, a, c} << QStringList{a, b, c, x}
                                    << QStringList{b, a, c, x};
    // Equal lines are counted, not folded into one: base has one a and ours two, so one a counts
    // as added and is put at the end, after their x.
    QTest::newRow("a duplicate line of ours stays a second line")
        << QStringList{a} << QStringList{a, a} << QStringList{a, x} << QStringList{a, x, a};
    // The count works for removals too. Theirs has one a fewer than base, so one of our two goes
    // and the other stays.
    QTest::newRow("they remove one of two equal lines")
        << QStringList{a, a, b} << QStringList{a, a, b, c} << QStringList{a, b} << QStringList{a, b, c};
    // Lines we left untouched do not count as ours to keep: a and b go with their removal, and
    // just our new c remains.
    QTest::newRow("they empty the list, we add")
        << QStringList{a, b} << QStringList{a, b, c} << QStringList{} << QStringList{c};
    QTest::newRow("from nothing") << QStringList{} << QStringList{a} << QStringList{x} << QStringList{x, a};
}

void TestServerEdit::mergeKeepsBothChanges()
{
    QFETCH(QStringList, base);
    QFETCH(QStringList, ours);
    QFETCH(QStringList, theirs);
    QFETCH(QStringList, merged);
    QCOMPARE(mergeServerLines(base, ours, theirs), merged);
}

// Expected order is standard lines, then preferred ones, then those that belong to neither list.
// The leading number is the index in the stored list, which is how a shown line leads back to its
// source.
void TestServerEdit::linesShowTheirListAndState_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("preferredOnly");
    QTest::addColumn<QStringList>("shown"); // line index, list kind or "-", masked line, state

    // The stored order is preferred, kind 2, standard, broken, so the indexes come out as 2, 0, 1,
    // 3. The password in the FTP address has to be masked in the shown line. A line of unknown
    // kind and one that cannot be parsed both count as not readable, but with different states.
    QTest::newRow("lists in order, other lines last")
        << QStringList{QStringLiteral("1|0|http://p/|osm|"), QStringLiteral("2|0|x|"),
                       QStringLiteral("0|0|ftp://karl:GeHeim@f/|osm|"), QStringLiteral("kaputt")}
        << false
        << QStringList{QStringLiteral("2 0 0|0|ftp://karl:***@f/|osm| verwendet"),
                       QStringLiteral("0 1 1|0|http://p/|osm| verwendet"),
                       QStringLiteral("1 - 2|0|x| nicht verwendet (unbekannte Listenart 2)"),
                       QStringLiteral("3 - kaputt nicht lesbar (Typen unverträglich)")};
    // These lines can be parsed, so they keep their place and list kind although they are not
    // used.
    QTest::newRow("unused entries say why")
        << QStringList{QStringLiteral("0|0|http://a/|o sm|"), QStringLiteral("0|0| http://a/|osm|"),
                       QStringLiteral("1|0|http://a/||")}
        << false
        << QStringList{
               QStringLiteral("0 0 0|0|http://a/|o sm| nicht verwendet (Leerzeichen im Kartentyp \"o sm\")"),
               QStringLiteral("1 0 0|0| http://a/|osm| nicht verwendet (Leerzeichen um die URL)"),
               QStringLiteral("2 1 1|0|http://a/|| nicht verwendet (kein Kartentyp)")};
    // The switch changes the state of the standard line, not its presence or its place.
    QTest::newRow("preferred servers only")
        << QStringList{QStringLiteral("0|0|http://a/|osm|"), QStringLiteral("1|0|http://p/|osm|")} << true
        << QStringList{QStringLiteral("0 0 0|0|http://a/|osm| nicht verwendet (nur bevorzugte Server)"),
                       QStringLiteral("1 1 1|0|http://p/|osm| verwendet")};
    QTest::newRow("a kind 0 line with fewer than four fields cannot be read")
        << QStringList{QStringLiteral("0|0|http://a/")} << false
        << QStringList{
               QStringLiteral("0 - 0|0|http://a/ nicht lesbar (Index außerhalb des gültigen Bereichs)")};
}

void TestServerEdit::linesShowTheirListAndState()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, preferredOnly);
    QFETCH(QStringList, shown);
    QStringList actual;
    // The three texts go into one arg call, which fills them in a single pass. Chained calls would
    // take a percent sign and digit inside a line for a placeholder.
    for (const ServerLineView& view : serverLineViews(lines, preferredOnly))
        actual << QStringLiteral("%1 %2 %3 %4")
                      .arg(view.line)
                      .arg(view.readable ? QString::number(view.entry.ListKind) : QStringLiteral("-"),
                           view.shownLine, view.state);
    QCOMPARE(actual, shown);
}

// shown is the position in the displayed order, while first and second are stored indexes: first
// the line that moves, second the one it trades with.
void TestServerEdit::stepTradesPlacesWithinTheList_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("first"); // -1: no step
    QTest::addColumn<int>("second");

    // Stored: s1, p1, s2, junk, p2. Shown: s1 s2 p1 p2 junk.
    QTest::newRow("standard down past a preferred line") << 0 << false << 0 << 2;
    QTest::newRow("standard up") << 1 << true << 2 << 0;
    QTest::newRow("first of its list cannot go up") << 0 << true << -1 << -1;
    QTest::newRow("last standard cannot go down into the preferred list") << 1 << false << -1 << -1;
    QTest::newRow("first preferred cannot go up into the standard list") << 2 << true << -1 << -1;
    // Shown 2 is p1, stored at 1; the next preferred line p2 is stored at 4, beyond s2 and junk.
    QTest::newRow("preferred down") << 2 << false << 1 << 4;
    QTest::newRow("a line of no list stays") << 4 << true << -1 << -1;
    QTest::newRow("past the end") << 5 << true << -1 << -1;
}

void TestServerEdit::stepTradesPlacesWithinTheList()
{
    QFETCH(int, shown);
    QFETCH(bool, up);
    QFETCH(int, first);
    QFETCH(int, second);
    const QStringList lines{QStringLiteral("0|0|http://s1/|osm|"), QStringLiteral("1|0|http://p1/|osm|"),
                            QStringLiteral("0|0|http://s2/|osm|"), QStringLiteral("2|x"),
                            QStringLiteral("1|0|http://p2/|osm|")};
    const auto swap = steppedLines(serverLineViews(lines, false), shown, up ? Step::Up : Step::Down);
    // A negative first stands for a refused step. The return is needed because the result holds no
    // pair to read then.
    if (first < 0) {
        QVERIFY(!swap);
        return;
    }
    QVERIFY(swap);
    QCOMPARE(swap->first, first);
    QCOMPARE(swap->second, second);
}

// Ids are handed on by matching lines in order, list by list. Two equal lines before and three
// after show that the first two take over the old ids in turn and the third gets a fresh one.
void TestServerEdit::adoptedLinesKeepTheirIdentity()
{
    const ServerLines before =
        readServerLines({QStringLiteral("0|0|http://a/|osm|"), QStringLiteral("0|0|http://a/|osm|"),
                         QStringLiteral("1|0|http://p/|osm|")});
    const ServerLines after =
        adoptServerLines({QStringLiteral("0|0|http://x/|osm|"), QStringLiteral("0|0|http://a/|osm|"),
                          QStringLiteral("1|0|http://p/|osm|"), QStringLiteral("0|0|http://a/|osm|"),
                          QStringLiteral("0|0|http://a/|osm|")},
                         before.standard, before.preferred);
    // Standard is now x, a, a, a; the preferred line in the middle went to its own list and does
    // not shift the matching.
    QCOMPARE(after.standard.size(), 4);
    QCOMPARE(after.standard.at(1).id, before.standard.at(0).id);
    QCOMPARE(after.standard.at(2).id, before.standard.at(1).id);
    QSet<quint32> ids{before.standard.at(0).id, before.standard.at(1).id, before.preferred.at(0).id};
    QVERIFY(!ids.contains(after.standard.at(0).id)); // a new line is a new entry
    QVERIFY(!ids.contains(after.standard.at(3).id)); // each identity is lent once
    QCOMPARE(after.preferred.at(0).id, before.preferred.at(0).id);
}

// The number rows test both edges of a range and the spellings a lenient conversion would let
// through, such as a leading blank or a plus sign.
void TestServerEdit::settingValuesAreCheckedAsTheWindowDoes_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("STime lowest") << "STime"
                                  << "1" << true;
    QTest::newRow("STime highest") << "STime"
                                   << "60" << true;
    QTest::newRow("STime zero") << "STime"
                                << "0" << false;
    QTest::newRow("TimeEnd 61") << "TimeEnd"
                                << "61" << false;
    QTest::newRow("TimeEnd with a blank") << "TimeEnd"
                                          << " 5" << false;
    QTest::newRow("TimeEnd signed") << "TimeEnd"
                                    << "+5" << false;
    QTest::newRow("ProEnd 1") << "ProEnd"
                              << "1" << true;
    QTest::newRow("ProEnd 2 (no state of the box)") << "ProEnd"
                                                    << "2" << false;
    QTest::newRow("TopServer 0") << "TopServer"
                                 << "0" << true;
    QTest::newRow("Wiederholungen 5") << "Wiederholungen"
                                      << "5" << true;
    QTest::newRow("Wiederholungen 6") << "Wiederholungen"
                                      << "6" << false;
    // Empty is refused for a number but accepted for Kontakt two rows below, so emptiness is
    // judged per key.
    QTest::newRow("Wiederholungen empty") << "Wiederholungen"
                                          << "" << false;
    QTest::newRow("Kontakt address") << "Kontakt"
                                     << "karten@example.org" << true;
    QTest::newRow("Kontakt empty") << "Kontakt"
                                   << "" << true;
    // Settings are kept one key=value per line, so a line break inside a value would split it.
    QTest::newRow("Kontakt with a line break") << "Kontakt"
                                               << "a\nb" << false;
    QTest::newRow("Kontakt with a parenthesis") << "Kontakt"
                                                << "a)" << false;
}

void TestServerEdit::settingValuesAreCheckedAsTheWindowDoes()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    // valueRefusal returns the reason for refusing, so an empty text means accepted.
    QCOMPARE(SettingKeys::valueRefusal(key, value).isEmpty(), accepted);
}

void TestServerEdit::changedKeysNameWhatDiffers_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("keys");

    const QByteArray settings = "[SETTINGS]\nSTime=4\nProEnd=0\n";
    QTest::newRow("same") << settings << settings << QStringList{};
    QTest::newRow("blanks and case of names do not count")
        << settings << QByteArray("[settings]\n stime = 4\nPROEND=0\n") << QStringList{};
    QTest::newRow("one value") << settings << QByteArray("[SETTINGS]\nSTime=5\nProEnd=0\n")
                               << QStringList{QStringLiteral("STime")};
    // ProEnd is missing afterwards and Kontakt was missing before: a key present on one side alone
    // counts as changed. The order of the names is compared too.
    QTest::newRow("a key added and one gone")
        << settings << QByteArray("[SETTINGS]\nSTime=4\nKontakt=a@b\n")
        << QStringList{QStringLiteral("ProEnd"), QStringLiteral("Kontakt")};
    // STime=9 under [X] must not be taken for the STime of the settings section, though the name
    // is the same.
    QTest::newRow("other sections do not count") << settings << settings + "[X]\nSTime=9\n" << QStringList{};
}

void TestServerEdit::changedKeysNameWhatDiffers()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, keys);
    QCOMPARE(SettingKeys::changedKeys(before, after), keys);
}

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// below it. The guiless main needs no display.
QTEST_GUILESS_MAIN(TestServerEdit)
#include "test_server_edit.moc"
