/*
 * Checks functions that read and edit the text of an INI file held in memory. Each takes the whole
 * file as bytes and returns a value, a list of lines or the complete new file, so no test touches
 * the disk. The shared rule is that bytes not concerned by an edit stay as they were, including
 * comments, line ends and letters that are not UTF-8. After most edits the result is read back or
 * written again to show that reading and writing agree.
 */
#include "core/config/ProfileEngine.h"

#include <QtTest>
#include <climits>

// Needed for the Role column in the canStore table, since QTest stores cells as QVariant.
Q_DECLARE_METATYPE(profile::Role)

class TestProfileEngine final : public QObject {
    Q_OBJECT

private slots:
    void readIntFindsKey_data();
    void readIntFindsKey();
    void writeStringChangesOnlyItsLine_data();
    void writeStringChangesOnlyItsLine();
    void writeSectionReplacesLines_data();
    void writeSectionReplacesLines();
    void editSectionLinesChangesOnlyWhatDiffers_data();
    void editSectionLinesChangesOnlyWhatDiffers();
    void readSectionGivesStoredLines_data();
    void readSectionGivesStoredLines();
    void deleteSectionRemovesHeaderAndLines_data();
    void deleteSectionRemovesHeaderAndLines();
    void canStoreRefusesWhatReadsBackDifferently_data();
    void canStoreRefusesWhatReadsBackDifferently();
};

void TestProfileEngine::readIntFindsKey_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("expected");

    const QByteArray settings = "[SETTINGS]\nTopServer=1\nSTime=30\n";
    QTest::newRow("plain") << settings << QByteArray("SETTINGS") << QByteArray("STime") << 30;
    QTest::newRow("names ignore case") << settings << QByteArray("Settings") << QByteArray("stime") << 30;
    // Blanks and tabs are trimmed inside the brackets, around the key and around the value.
    QTest::newRow("blanks around names and value") << QByteArray("[ Settings ]\n\t STime  =  45 \n")
                                                   << QByteArray("SETTINGS") << QByteArray("STime") << 45;
    // The two spellings differ in their second byte, b6 against 96, so folding only ASCII letters
    // would miss the key.
    QTest::newRow("UTF-8 letters ignore case")
        << QByteArray("[S]\n\xc3\xb6lstand=3\n") << QByteArray("s") << QByteArray("\xc3\x96LSTAND") << 3;
    QTest::newRow("Cyrillic names ignore case")
        << QByteArray("[\xd0\x9a\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0]\nk=4\n")
        << QByteArray("\xd0\xba\xd0\x90\xd0\xa0\xd0\xa2\xd0\x90") << QByteArray("K") << 4;
    // f6 and d6 would be the same letter in Latin-1, but neither is valid UTF-8 here. Such names
    // are compared byte by byte, so the key is not found and the default comes back.
    QTest::newRow("names that are not UTF-8 match only their bytes")
        << QByteArray("[S]\n\xf6lstand=3\n") << QByteArray("s") << QByteArray("\xd6LSTAND") << -1;
    QTest::newRow("cr-only line ends")
        << QByteArray("[S]\rj=1\rk=5\r") << QByteArray("S") << QByteArray("k") << 5;
    QTest::newRow("crlf") << QByteArray("[S]\r\nk=5\r\n") << QByteArray("S") << QByteArray("k") << 5;
    QTest::newRow("last line without end")
        << QByteArray("[S]\nk=5") << QByteArray("S") << QByteArray("k") << 5;
    QTest::newRow("first of two keys")
        << QByteArray("[S]\nk=1\nk=2\n") << QByteArray("S") << QByteArray("k") << 1;
    QTest::newRow("first of two sections")
        << QByteArray("[S]\nk=1\n[s]\nk=2\n") << QByteArray("S") << QByteArray("k") << 1;
    QTest::newRow("negative") << QByteArray("[S]\nk=-12\n") << QByteArray("S") << QByteArray("k") << -12;
    QTest::newRow("plus sign") << QByteArray("[S]\nk=+7\n") << QByteArray("S") << QByteArray("k") << 7;
    // Reading stops at the first character that is not a digit, so 45abc gives 45.
    QTest::newRow("leading digits") << QByteArray("[S]\nk=45abc\n") << QByteArray("S") << QByteArray("k")
                                    << 45;
    // Text without digits counts as 0, not as the default. Only a key that is missing or has an
    // empty value falls back to the default.
    QTest::newRow("no number") << QByteArray("[S]\nk=abc\n") << QByteArray("S") << QByteArray("k") << 0;
    // Numbers too large for int stop at its limits instead of wrapping round.
    QTest::newRow("clamped high") << QByteArray("[S]\nk=99999999999999999999\n") << QByteArray("S")
                                  << QByteArray("k") << INT_MAX;
    QTest::newRow("clamped low") << QByteArray("[S]\nk=-99999999999\n") << QByteArray("S") << QByteArray("k")
                                 << INT_MIN;
    // The remaining rows fall back to the default, -1.
    QTest::newRow("empty value") << QByteArray("[S]\nk=\n") << QByteArray("S") << QByteArray("k") << -1;
    QTest::newRow("missing key") << settings << QByteArray("SETTINGS") << QByteArray("TimeEnd") << -1;
    QTest::newRow("missing section") << settings << QByteArray("Other") << QByteArray("STime") << -1;
    QTest::newRow("key of another section")
        << QByteArray("[A]\nk=5\n[B]\nx=1\n") << QByteArray("B") << QByteArray("k") << -1;
    // Lines above the first header belong to no section, so this key cannot be reached.
    QTest::newRow("key before any section")
        << QByteArray("k=5\n[S]\n") << QByteArray("S") << QByteArray("k") << -1;
    QTest::newRow("commented key") << QByteArray("[S]\n;k=5\n") << QByteArray("S") << QByteArray("k") << -1;
    QTest::newRow("line without equals")
        << QByteArray("[S]\nk\n") << QByteArray("S") << QByteArray("k") << -1;
    QTest::newRow("empty file") << QByteArray() << QByteArray("S") << QByteArray("k") << -1;
}

void TestProfileEngine::readIntFindsKey()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(int, expected);
    // The default is -1, so a row can tell a missing value from one that was read as 0.
    QCOMPARE(profile::readInt(file, section, key, -1), expected);
}

void TestProfileEngine::writeStringChangesOnlyItsLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("value replaced in place")
        << QByteArray("[SETTINGS]\nSTime=30\nTimeEnd=5\n") << QByteArray("SETTINGS") << QByteArray("STime")
        << QByteArray("45") << QByteArray("[SETTINGS]\nSTime=45\nTimeEnd=5\n");
    // Everything up to the value is kept as the file has it, including the key's spelling and the
    // blank after the equals sign. The blank behind the old value goes with it.
    QTest::newRow("spelling and blanks kept")
        << QByteArray("[Settings]\n stime = 30 \n") << QByteArray("SETTINGS") << QByteArray("STIME")
        << QByteArray("45") << QByteArray("[Settings]\n stime = 45\n");
    QTest::newRow("only the first key line")
        << QByteArray("[S]\nk=1\nk=2\n") << QByteArray("S") << QByteArray("k") << QByteArray("9")
        << QByteArray("[S]\nk=9\nk=2\n");
    // An unchanged value must not tidy the file: the blanks, the crlf ends and the last line
    // without an end all stay.
    QTest::newRow("same value leaves every byte")
        << QByteArray("[S]\r\nk = 1\r\nx") << QByteArray("s") << QByteArray("K") << QByteArray("1")
        << QByteArray("[S]\r\nk = 1\r\nx");
    QTest::newRow("empty value") << QByteArray("[S]\nk=1\n") << QByteArray("S") << QByteArray("k")
                                 << QByteArray() << QByteArray("[S]\nk=\n");
    // The file is never decoded as a whole, so Latin-1 bytes in a comment and in the new value
    // pass through unchanged.
    QTest::newRow("foreign lines kept")
        << QByteArray("; note \xe4\xf6\xfc\n\n[S]\n0|0|http://a/|osm|\n;k=1\n  \nk=1\n") << QByteArray("S")
        << QByteArray("k") << QByteArray("\xe9t\xe9")
        << QByteArray("; note \xe4\xf6\xfc\n\n[S]\n0|0|http://a/|osm|\n;k=1\n  \nk=\xe9t\xe9\n");
    // A comment counts as a non-blank line, so the new key goes below it. The blank line stays in
    // front of the next header as a separator.
    QTest::newRow("key added after last non-blank line")
        << QByteArray("[A]\na=1\n;end of A\n\n[B]\nb=1\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("2") << QByteArray("[A]\na=1\n;end of A\nk=2\n\n[B]\nb=1\n");
    // The header has to get a line end first, or the key would be joined to it as [A]k=2.
    QTest::newRow("key added to header without line end")
        << QByteArray("[A]") << QByteArray("A") << QByteArray("k") << QByteArray("2")
        << QByteArray("[A]\nk=2\n");
    QTest::newRow("commented key is not the key")
        << QByteArray("[S]\n;k=1\n") << QByteArray("S") << QByteArray("k") << QByteArray("2")
        << QByteArray("[S]\n;k=1\nk=2\n");
    QTest::newRow("same key of another section untouched")
        << QByteArray("[A]\nk=1\n[B]\n") << QByteArray("B") << QByteArray("k") << QByteArray("2")
        << QByteArray("[A]\nk=1\n[B]\nk=2\n");
    QTest::newRow("section added at end") << QByteArray("[A]\na=1\n") << QByteArray("B") << QByteArray("k")
                                          << QByteArray("2") << QByteArray("[A]\na=1\n[B]\nk=2\n");
    QTest::newRow("section added after last line without end")
        << QByteArray("[A]\na=1") << QByteArray("B") << QByteArray("k") << QByteArray("2")
        << QByteArray("[A]\na=1\n[B]\nk=2\n");
    // An empty file has no line end to copy, so lf is used.
    QTest::newRow("new file gets lf") << QByteArray() << QByteArray("SETTINGS") << QByteArray("TopServer")
                                      << QByteArray("1") << QByteArray("[SETTINGS]\nTopServer=1\n");
    QTest::newRow("crlf file keeps crlf")
        << QByteArray("[A]\r\na=1\r\n") << QByteArray("B") << QByteArray("k") << QByteArray("2")
        << QByteArray("[A]\r\na=1\r\n[B]\r\nk=2\r\n");
    QTest::newRow("cr-only file keeps cr")
        << QByteArray("[A]\ra=1\r[B]\rb=1\r") << QByteArray("A") << QByteArray("k") << QByteArray("2")
        << QByteArray("[A]\ra=1\rk=2\r[B]\rb=1\r");
    // An added line takes the line end of the file's first line, not of its neighbour: b=2 gets
    // crlf although a=1 above it ends in lf.
    QTest::newRow("each line keeps its own end")
        << QByteArray("[A]\r\na=1\n") << QByteArray("A") << QByteArray("b") << QByteArray("2")
        << QByteArray("[A]\r\na=1\nb=2\r\n");
}

void TestProfileEngine::writeStringChangesOnlyItsLine()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, expected);
    const QByteArray written = profile::writeString(file, section, key, value);
    QCOMPARE(written, expected);
    // Writing the same value a second time must change nothing, so repeated saves cannot add keys
    // or blanks.
    QCOMPARE(profile::writeString(written, section, key, value), written);
}

void TestProfileEngine::writeSectionReplacesLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("expected");

    const QByteArrayList three{"0|0|http://a/|osm|", "1|7|ftp://b/|tiles|", "\xe4|\xf6"};
    QTest::newRow("five lines by three")
        << QByteArray("[SETTINGS]\nk=1\n[SERVERLIST]\n1\n2\n3\n4\n5\n") << QByteArray("SERVERLIST") << three
        << QByteArray("[SETTINGS]\nk=1\n[SERVERLIST]\n0|0|http://a/|osm|\n1|7|ftp://b/|tiles|\n\xe4|\xf6\n");
    // The old content is replaced as a block, including its comment and the blank line between x
    // and y. Only the blank line at the end stays, as it separates the next section.
    QTest::newRow("comments and inner blanks go, separator stays")
        << QByteArray("[SERVERLIST]\nx\n;c\n\ny\n\n[SETTINGS]\nk=1\n") << QByteArray("SERVERLIST")
        << QByteArrayList{"a"} << QByteArray("[SERVERLIST]\na\n\n[SETTINGS]\nk=1\n");
    // The blanks in the header do not count as a different name, so the file comes back byte for
    // byte.
    QTest::newRow("same lines leave every byte")
        << QByteArray("[ S ]\r\na\r\nb\r\n\r\n[T]") << QByteArray("S") << QByteArrayList{"a", "b"}
        << QByteArray("[ S ]\r\na\r\nb\r\n\r\n[T]");
    QTest::newRow("header takes the name as given")
        << QByteArray("[ServerList]\r\nx\r\n[SETTINGS]\r\nk=1\r\n") << QByteArray("SERVERLIST")
        << QByteArrayList{"a"} << QByteArray("[SERVERLIST]\r\na\r\n[SETTINGS]\r\nk=1\r\n");
    // The lines match but the header differs in case, and that alone is enough to rewrite the
    // header.
    QTest::newRow("header takes the name, same lines")
        << QByteArray("[s]\na\n") << QByteArray("S") << QByteArrayList{"a"} << QByteArray("[S]\na\n");
    // An empty list empties the section but keeps its header; removing the header as well is the
    // task of deleteSection.
    QTest::newRow("no lines") << QByteArray("[S]\nx\n[T]\n") << QByteArray("S") << QByteArrayList{}
                              << QByteArray("[S]\n[T]\n");
    QTest::newRow("section added at end")
        << QByteArray("[SETTINGS]\nk=1") << QByteArray("SERVERLIST") << QByteArrayList{"a", "b"}
        << QByteArray("[SETTINGS]\nk=1\n[SERVERLIST]\na\nb\n");
    QTest::newRow("new file") << QByteArray() << QByteArray("S") << QByteArrayList{"a"}
                              << QByteArray("[S]\na\n");
    QTest::newRow("crlf") << QByteArray("[S]\r\nx\r\n") << QByteArray("S") << QByteArrayList{"a", "b"}
                          << QByteArray("[S]\r\na\r\nb\r\n");
    // The file already reads back as x, y, z, but spread over three sections. Equal lines are
    // therefore not enough to leave it alone: the first section takes them all and the later
    // copies vanish with their blank lines.
    QTest::newRow("later sections of the name become part of the first")
        << QByteArray("[S]\nx\n[T]\nt=1\n[s]\ny\n\n[U]\n[ S ]\nz") << QByteArray("S")
        << QByteArrayList{"x", "y", "z"} << QByteArray("[S]\nx\ny\nz\n[T]\nt=1\n[U]\n");
}

void TestProfileEngine::writeSectionReplacesLines()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, expected);
    const QByteArray written = profile::writeSection(file, section, lines);
    QCOMPARE(written, expected);
    // Whatever was written must read back as the same list, whichever way the section was changed.
    QCOMPARE(profile::readSection(written, section), lines);
}

void TestProfileEngine::editSectionLinesChangesOnlyWhatDiffers_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("expected");

    // The line ends are mixed on purpose: l2 ends in lf, the others in crlf, and a blank line
    // follows it. An edit that made them uniform would be noticed, as would one that ended the
    // last line.
    const QByteArray crlf = "[A]\r\nk=1\r\n[S]\r\nl1\r\n; note\r\nl2\n\r\nl3\r\n\r\n[B]\r\nm=2";
    // l4 goes straight after l3, before the blank separator, and gets the crlf of the file's first
    // line.
    QTest::newRow("append after the last line, its line end as the first line's")
        << crlf << QList<QByteArray>{"l1", "l2", "l3", "l4"}
        << QByteArray("[A]\r\nk=1\r\n[S]\r\nl1\r\n; note\r\nl2\n\r\nl3\r\nl4\r\n\r\n[B]\r\nm=2");
    // l2 goes together with its own lf. The comment above it and the blank line below it stay,
    // unlike with writeSection, which replaces the whole block.
    QTest::newRow("remove one line with its line end")
        << crlf << QList<QByteArray>{"l1", "l3"}
        << QByteArray("[A]\r\nk=1\r\n[S]\r\nl1\r\n; note\r\n\r\nl3\r\n\r\n[B]\r\nm=2");
    // Line ends belong to the place, not to the text: l1 moves into the second place and now ends
    // in lf, while l2 gets the crlf of the first.
    QTest::newRow("swap: each place keeps its line end and the comment stays")
        << crlf << QList<QByteArray>{"l2", "l1", "l3"}
        << QByteArray("[A]\r\nk=1\r\n[S]\r\nl2\r\n; note\r\nl1\n\r\nl3\r\n\r\n[B]\r\nm=2");
    QTest::newRow("swap the first and the last")
        << crlf << QList<QByteArray>{"l3", "l2", "l1"}
        << QByteArray("[A]\r\nk=1\r\n[S]\r\nl3\r\n; note\r\nl2\n\r\nl1\r\n\r\n[B]\r\nm=2");
    QTest::newRow("the same lines change nothing") << crlf << QList<QByteArray>{"l1", "l2", "l3"} << crlf;
    QTest::newRow("missing section added at the end")
        << QByteArray("[A]\r\nk=1") << QList<QByteArray>{"x"} << QByteArray("[A]\r\nk=1\r\n[S]\r\nx\r\n");
    // With no stored line to follow, the new one goes right below the header and not behind the
    // blank line.
    QTest::newRow("empty section gets its first line after the header")
        << QByteArray("[S]\n\n[B]\n") << QList<QByteArray>{"x"} << QByteArray("[S]\nx\n\n[B]\n");
    QTest::newRow("last line without line end")
        << QByteArray("[S]\nl1") << QList<QByteArray>{"l1", "l2"} << QByteArray("[S]\nl1\nl2\n");
    QTest::newRow("line added at the top")
        << QByteArray("[S]\nl1\n") << QList<QByteArray>{"l0", "l1"} << QByteArray("[S]\nl0\nl1\n");
    // Both sections count as one list, l1 and l2, and the second entry is changed where it stands.
    // writeSection would have moved it into the first section.
    QTest::newRow("lines of a second section of the name are edited in place")
        << QByteArray("[S]\nl1\n[B]\n[s]\nl2\n") << QList<QByteArray>{"l1", "l3"}
        << QByteArray("[S]\nl1\n[B]\n[s]\nl3\n");
    QTest::newRow("every line removed, header kept")
        << QByteArray("[S]\nl1\nl2\n[B]\n") << QList<QByteArray>{} << QByteArray("[S]\n[B]\n");
    // An empty list does not create the section, so the file stays as it is. With an existing
    // section the header would have been kept.
    QTest::newRow("no section and no lines: nothing")
        << QByteArray("[A]\n") << QList<QByteArray>{} << QByteArray("[A]\n");
}

void TestProfileEngine::editSectionLinesChangesOnlyWhatDiffers()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, expected);
    const QByteArray edited = profile::editSectionLines(file, "S", lines);
    QCOMPARE(edited, expected);
    // An absent section and an empty one both read back as an empty list, so this also holds for
    // the rows without lines.
    QCOMPARE(profile::readSection(edited, "S"), lines);
}

void TestProfileEngine::readSectionGivesStoredLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArrayList>("expected");

    // Blank lines and comments are left out, but the others come back untrimmed, with their
    // leading and trailing blanks. A key line is returned whole, as k=v.
    QTest::newRow("lines as stored")
        << QByteArray("[A]\nq\n[SERVERLIST]\n0|0|http://a/|osm|\n\n; c\n  spaced \xe4 \nk=v\n[X]\nz\n")
        << QByteArray("ServerList") << QByteArrayList{"0|0|http://a/|osm|", "  spaced \xe4 ", "k=v"};
    QTest::newRow("crlf") << QByteArray("[S]\r\na\r\nb") << QByteArray("s") << QByteArrayList{"a", "b"};
    // readInt stops at the first section of a name, while readSection goes on and joins the lines
    // of every copy in file order.
    QTest::newRow("later section of the name follows the first")
        << QByteArray("[S]\na\n[T]\nt\n[s]\nb\n") << QByteArray("S") << QByteArrayList{"a", "b"};
    QTest::newRow("cr-only line ends")
        << QByteArray("[S]\ra\rb\r[T]\rc") << QByteArray("S") << QByteArrayList{"a", "b"};
    QTest::newRow("only blanks and comments")
        << QByteArray("[S]\n\n;x\n[T]\ny\n") << QByteArray("S") << QByteArrayList{};
    QTest::newRow("header only") << QByteArray("[S]") << QByteArray("S") << QByteArrayList{};
    // The result is the same as for a section without lines, so callers cannot tell the two cases
    // apart by it.
    QTest::newRow("missing") << QByteArray("[T]\ny\n") << QByteArray("S") << QByteArrayList{};
}

void TestProfileEngine::readSectionGivesStoredLines()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArrayList, expected);
    QCOMPARE(profile::readSection(file, section), expected);
}

void TestProfileEngine::deleteSectionRemovesHeaderAndLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("middle section") << QByteArray("[A]\na=1\n[ServerList]\nx\n;c\ny\n[B]\nb=1\n")
                                    << QByteArray("SERVERLIST") << QByteArray("[A]\na=1\n[B]\nb=1\n");
    // Copies are found by the same name rules as in reading, so [ s ] goes too. Leaving one behind
    // would let its lines turn up as the section's content.
    QTest::newRow("every copy") << QByteArray("[S]\nx\n[A]\n[ s ]\ny\n") << QByteArray("S")
                                << QByteArray("[A]\n");
    // The blank line stands before the header and so belongs to section A, which keeps it.
    QTest::newRow("last section, separator before it stays")
        << QByteArray("[A]\r\n\r\n[S]\r\nx") << QByteArray("S") << QByteArray("[A]\r\n\r\n");
    // Without a match the file is returned as it was: no line end is added to its last line and
    // the mixed ends stay.
    QTest::newRow("missing section leaves every byte")
        << QByteArray("k\n[A]\r\na=1") << QByteArray("S") << QByteArray("k\n[A]\r\na=1");
}

void TestProfileEngine::deleteSectionRemovesHeaderAndLines()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, expected);
    QCOMPARE(profile::deleteSection(file, section), expected);
}

void TestProfileEngine::canStoreRefusesWhatReadsBackDifferently_data()
{
    QTest::addColumn<profile::Role>("role");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("expected");

    using profile::Role;
    QTest::newRow("server line") << Role::SectionLine << QByteArray("0|0|http://a/|osm|") << true;
    QTest::newRow("line with equals") << Role::SectionLine << QByteArray("a=b") << true;
    // A leading blank and text behind the bracket do not stop a line from being read as a header.
    // Stored as a line, it would end the section early.
    QTest::newRow("line like a header") << Role::SectionLine << QByteArray(" [SETTINGS] x") << false;
    // Without a closing bracket the line is no header, so it can be stored.
    QTest::newRow("line with bracket only") << Role::SectionLine << QByteArray("[abc") << true;
    // The line feed would split the text in two, and the second half would start a section X.
    QTest::newRow("line with lf") << Role::SectionLine << QByteArray("a\n[X]") << false;
    // Equals signs, brackets and semicolons are harmless in a value, because the key before it
    // already decides what kind of line it is.
    QTest::newRow("value") << Role::Value << QByteArray("4=5 [x]; \xe4") << true;
    // A cr alone also ends a line, so it is refused just as lf is.
    QTest::newRow("value with cr") << Role::Value << QByteArray("4\r") << false;
    // The length is given because the constructor would otherwise stop at the NUL. The octal
    // escape takes three digits at most, so the bytes are 4, NUL and 5.
    QTest::newRow("value with nul") << Role::Value << QByteArray("4\0005", 3) << false;
    QTest::newRow("key") << Role::Key << QByteArray("STime") << true;
    // A line is split at its first equals sign, so this key would come back as a, with b in its
    // value.
    QTest::newRow("key with equals") << Role::Key << QByteArray("a=b") << false;
    // Blanks before the semicolon do not help: the line would be read as a comment and the key
    // never found.
    QTest::newRow("key like a comment") << Role::Key << QByteArray(" ;k") << false;
    QTest::newRow("key like a header") << Role::Key << QByteArray("[k]") << false;
    // The header would be [SERVER]LIST], which gives the name back only if it runs to the last
    // bracket and not to the first.
    QTest::newRow("section name") << Role::SectionName << QByteArray("SERVER]LIST") << true;
    // The line feed would break the header apart and leave k=1 as a line of its own.
    QTest::newRow("section name with lf") << Role::SectionName << QByteArray("A\nk=1") << false;
}

void TestProfileEngine::canStoreRefusesWhatReadsBackDifferently()
{
    QFETCH(profile::Role, role);
    QFETCH(QByteArray, text);
    QFETCH(bool, expected);
    QCOMPARE(profile::canStore(role, text), expected);
}

// No application object is created, which is enough here because the functions only work on byte
// arrays.
QTEST_APPLESS_MAIN(TestProfileEngine)
#include "test_profile_engine.moc"
