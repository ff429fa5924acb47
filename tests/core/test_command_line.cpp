/*
 * Follows the program's arguments from the shell to their meaning. joinArguments makes one text of
 * the argument list and quotes what would be cut wrongly; SplitCommandLine cuts the text at dashes
 * and tabs outside quotes; optionLetter, optionKey, parseExitDelayToken and resolveTargetPath then
 * read single tokens. The split result holds the number of tokens as text in front and the tokens
 * after it, so the tests drop the first entry with mid(1) or index from 1. commandLineChoice takes
 * the argument list itself, unjoined. Slots ending in _data supply the rows for the slot of the
 * same name.
 */
#include "core/errors/RuntimeError.h"
#include "core/text/CommandLine.h"
#include "core/text/PathTools.h"

#include <QTest>

namespace {

// Ends in a slash, so an expected path is this text with the relative part appended; a token with
// no path resolves to exactly this.
const QString appDir = QStringLiteral("/opt/orvanto/");

// Gives t1, t2 and so on, both ends included. Callers join them with dashes and put one more in
// front: numberedTokens(1, 3) becomes -t1-t2-t3.
QStringList numberedTokens(int first, int last)
{
    QStringList tokens;
    for (int i = first; i <= last; ++i)
        tokens.append(QStringLiteral("t%1").arg(i));
    return tokens;
}

} // namespace

// No state is kept between the slots: each builds its text, runs it and compares, so slots and
// rows can run alone or in another order.
class TestCommandLine final : public QObject {
    Q_OBJECT

private slots:
    void split_data()
    {
        // A blank does not separate tokens. It stays in the token it follows, so x45 in the first
        // row keeps the blank before the next dash, while the last token has none.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QStringList>("tokens");

        QTest::newRow("quoted path keeps its dash")
            << QStringLiteral("-r \"D:\\Karten-Cache\" -x45 -m -c") << 100
            << QStringList{QStringLiteral("r D:\\Karten-Cache "), QStringLiteral("x45 "),
                           QStringLiteral("m "), QStringLiteral("c")};
        // The same path without quotes loses its dash and becomes two tokens, so joinArguments has
        // to quote such values.
        QTest::newRow("unquoted path splits at its dash")
            << QStringLiteral("-r D:\\Karten-Cache") << 100
            << QStringList{QStringLiteral("r D:\\Karten"), QStringLiteral("Cache")};
        QTest::newRow("blank after letter") << "-x 30" << 100 << QStringList{QStringLiteral("x 30")};
        // A minus sign outside quotes separates like another dash, so a negative value cannot be
        // attached bare.
        QTest::newRow("negative number splits")
            << "-x-3" << 100 << QStringList{QStringLiteral("x"), QStringLiteral("3")};
        QTest::newRow("letter alone") << "-x" << 100 << QStringList{QStringLiteral("x")};
        QTest::newRow("text before first dash")
            << "magenta -x" << 100 << QStringList{QStringLiteral("magenta "), QStringLiteral("x")};
        QTest::newRow("word without dash") << "hallo" << 100 << QStringList{QStringLiteral("hallo")};
        // Blanks form a token of their own, while an empty text gives no token at all.
        QTest::newRow("blanks only") << "   " << 100 << QStringList{QStringLiteral("   ")};
        QTest::newRow("empty text") << "" << 100 << QStringList{};
        // Dashes and tabs in a row, at the start or at the end, make no empty tokens.
        QTest::newRow("runs of separators")
            << "--m\t\t-\t-c-" << 100 << QStringList{QStringLiteral("m"), QStringLiteral("c")};
        QTest::newRow("tab separates")
            << "-m\t-k\tc" << 100
            << QStringList{QStringLiteral("m"), QStringLiteral("k"), QStringLiteral("c")};
        QTest::newRow("quoted option is one token")
            << "\"-m\" -c" << 100 << QStringList{QStringLiteral("-m "), QStringLiteral("c")};
        // Quotes may open and close inside a token: the parts before, within and after them are
        // put together as one.
        QTest::newRow("quoted tab and dash kept")
            << "-r\"a\tb-c\"d" << 100 << QStringList{QStringLiteral("ra\tb-cd")};
        QTest::newRow("quote opens a token after a dash")
            << "-\"x\"5" << 100 << QStringList{QStringLiteral("x5")};
        // An opening quote starts a token even with nothing inside, unlike a run of separators;
        // the quotes themselves are dropped.
        QTest::newRow("empty quotes form an empty token")
            << "-\"\"-m" << 100 << QStringList{QStringLiteral(""), QStringLiteral("m")};
        QTest::newRow("unclosed quote runs to the end")
            << "-r \"a-b -x" << 100 << QStringList{QStringLiteral("r a-b -x")};

        // Gives -t1-t2 up to -t101, one token more than the maximum of 100.
        const QString hundredAndOne = u'-' + numberedTokens(1, 101).join(u'-');
        QTest::newRow("101st token ignored") << hundredAndOne << 100 << numberedTokens(1, 100);
        // With a maximum of 2 the quoted part would be the third token; it is dropped with what
        // follows, and the count says 2.
        QTest::newRow("rest after maximum ignored, quotes included")
            << "-a-b-\"c-d\" -e" << 2 << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("maximum zero") << "-a" << 0 << QStringList{};
    }

    void split()
    {
        QFETCH(QString, text);
        QFETCH(int, maximum);
        QFETCH(QStringList, tokens);

        const QStringList result = SplitCommandLine(text, maximum);
        // value(0) gives an empty string for an empty list, so a missing count fails the
        // comparison and not the index.
        QCOMPARE(result.value(0), QString::number(tokens.size()));
        QCOMPARE(result.mid(1), tokens);
    }

    void splitDefaultsToHundredTokens()
    {
        // 150 tokens go in with no maximum given; the count and the last entry show that the first
        // 100 are kept.
        const QStringList result = SplitCommandLine(u'-' + numberedTokens(1, 150).join(u'-'));
        QCOMPARE(result.first(), QStringLiteral("100"));
        QCOMPARE(result.last(), QStringLiteral("t100"));
    }

    void splitBeyondCapacityFails()
    {
        // A larger maximum still leaves room for 100 tokens only.
        QCOMPARE(SplitCommandLine(u'-' + numberedTokens(1, 100).join(u'-'), 200).size(), 101);
        // With a maximum of 200 the 101st token raises an error, whereas with the maximum of 100
        // in the rows above the same text is cut short silently.
        try {
            SplitCommandLine(u'-' + numberedTokens(1, 101).join(u'-'), 200);
            QFAIL("no error for a 101st token");
        } catch (const RuntimeError& error) {
            QCOMPARE(error.number(), int(RuntimeError::SubscriptOutOfRange));
        }
    }

    void optionLetters_data()
    {
        // The letters column holds the optionLetter of each token in turn, in the case it was
        // typed. In the first row the x after -R is a value and adds no letter.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("letters");

        QTest::newRow("all options, mixed case") << "-M -k -R x -? -C -X5"
                                                 << "MkR?CX";
        QTest::newRow("word before first dash") << "magenta"
                                                << "m";
        QTest::newRow("word without option") << "hallo"
                                             << "h";
        // The unquoted dash makes Cache a token, so C shows up as if it were an option.
        QTest::newRow("unquoted path part") << "-r D:\\Karten-Cache"
                                            << "rC";
        // A quoted dash is text, so it is the first character of the token and is returned in
        // place of m.
        QTest::newRow("quoted option") << "\"-m\""
                                       << "-";
        QTest::newRow("blanks around letter") << "-   x  "
                                              << "x";
        // Blanks in front of the letter are skipped, but a quoted tab stays the token's first
        // character and is returned.
        QTest::newRow("tab inside quotes is no blank") << "-\"\tm\""
                                                       << "\t";
    }

    void optionLetters()
    {
        QFETCH(QString, text);
        QFETCH(QString, letters);

        const QStringList tokens = SplitCommandLine(text).mid(1);
        QString found;
        for (const QString& token : tokens)
            found += optionLetter(token);
        QCOMPARE(found, letters);
    }

    void optionKeyFoldsOnlyAsciiLetters_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QChar>("key");
        QTest::newRow("capital") << "K" << QChar(u'k');
        QTest::newRow("small") << " x5 " << QChar(u'x');
        QTest::newRow("question mark") << "?" << QChar(u'?');
        QTest::newRow("Kelvin sign") << QString::fromUtf8("\u212a") << QChar(0x212a);
        QTest::newRow("dotted capital I") << QString::fromUtf8("\u0130") << QChar(0x130);
    }

    void optionKeyFoldsOnlyAsciiLetters()
    {
        QFETCH(QString, token);
        QFETCH(QChar, key);
        QCOMPARE(optionKey(token), key);
    }

    void blankTokenHasNoLetter()
    {
        // The splitter can deliver both kinds of token: blanks alone stay a token, and empty
        // quotes make an empty one.
        QVERIFY(optionLetter(QStringLiteral("   ")).isNull());
        QVERIFY(optionLetter(QString()).isNull());
    }

    void exitDelay_data()
    {
        // The fraction is cut first, then a result outside 1 to 60 becomes 20: 60.9 is cut to 60
        // and stands, 0.9 is cut to 0 and gives 20. hasNumber is true even where the default
        // replaces the number; it is false when the text after the letter is no number.
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("hasNumber");
        QTest::addColumn<int>("delay");

        QTest::newRow("x45 from split") << "x45 " << true << 45;
        QTest::newRow("upper case") << "X45" << true << 45;
        QTest::newRow("zero gives default") << "x0" << true << 20;
        QTest::newRow("61 gives default") << "x61" << true << 20;
        QTest::newRow("lower bound") << "x1" << true << 1;
        QTest::newRow("upper bound") << "x60" << true << 60;
        QTest::newRow("blank after letter") << "x 30" << true << 30;
        QTest::newRow("blanks around token") << "  x 30  " << true << 30;
        QTest::newRow("leading zeros") << "x000045" << true << 45;
        QTest::newRow("plus sign") << "x+7" << true << 7;
        QTest::newRow("negative gives default") << "x-3" << true << 20;
        QTest::newRow("fraction cut toward zero") << "x12.9" << true << 12;
        QTest::newRow("fraction below one") << "x0.9" << true << 20;
        QTest::newRow("negative fraction cut toward zero") << "x-0.5" << true << 20;
        QTest::newRow("60.9 stays 60") << "x60.9" << true << 60;
        QTest::newRow("trailing point") << "x5." << true << 5;
        // 32767.9 is cut to 32767, which still fits into 16 bits, so it is merely out of range and
        // gives 20. One more, 32768, raises an error in the overflow test.
        QTest::newRow("largest 16-bit value") << "x32767.9" << true << 20;
        // From here on the text as a whole is no number. Leading digits do not count by
        // themselves, as in x5x, and blanks may surround a number but not divide two.
        QTest::newRow("letters") << "xabc" << false << 0;
        QTest::newRow("letter alone") << "x" << false << 0;
        QTest::newRow("letter and blanks") << " x   " << false << 0;
        QTest::newRow("digits then letters") << "x5x" << false << 0;
        QTest::newRow("two numbers") << "x1 2" << false << 0;
        QTest::newRow("point alone") << "x." << false << 0;
        QTest::newRow("sign alone") << "x+" << false << 0;
        QTest::newRow("tab before number") << "x\t5" << false << 0;
    }

    void exitDelay()
    {
        QFETCH(QString, token);
        QFETCH(bool, hasNumber);
        QFETCH(int, delay);

        const ExitDelayOption option = parseExitDelayToken(token);
        QCOMPARE(option.hasNumber, hasNumber);
        // Without a number the delay is left open; the 0 in those rows is not compared.
        if (hasNumber)
            QCOMPARE(option.delay, delay);
    }

    void exitDelayOverflow_data()
    {
        // Numbers outside -32768 to 32767 raise Overflow and do not fall back to the default. The
        // long row shows that digits beyond a 64-bit integer end the same way and do not wrap
        // around to a small value.
        QTest::addColumn<QString>("token");
        QTest::newRow("32768") << "x32768";
        QTest::newRow("32768 with fraction") << "x32768.5";
        QTest::newRow("below -32768") << "x-32769";
        QTest::newRow("beyond 64 bits") << "x123456789012345678901234567890";
    }

    void exitDelayOverflow()
    {
        QFETCH(QString, token);
        try {
            parseExitDelayToken(token);
            QFAIL("no overflow reported");
        } catch (const RuntimeError& error) {
            QCOMPARE(error.number(), int(RuntimeError::Overflow));
        }
    }

    void exitDelayIsLoggedInSeconds()
    {
        QCOMPARE(exitDelayLogLine(45), QStringLiteral("Ausschalten nach 45 Sec."));
    }

    void targetPathIsResolvedAgainstTheProgramFolder_data()
    {
        // The first character goes, then blanks and backslashes in front of the rest, and blanks
        // at its end. What is left counts as absolute if it starts with a slash; otherwise it is
        // appended to appDir.
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("path");

        QTest::newRow("relative") << "r tiles" << appDir + QStringLiteral("tiles");
        QTest::newRow("leading backslash") << "r \\tiles" << appDir + QStringLiteral("tiles");
        QTest::newRow("several backslashes") << "R\\\\\\tiles " << appDir + QStringLiteral("tiles");
        QTest::newRow("letter alone") << "r" << appDir;
        QTest::newRow("letter and blanks") << "r   " << appDir;
        QTest::newRow("backslashes only") << "r \\\\" << appDir;
        QTest::newRow("absolute") << "r /abs/path "
                                  << "/abs/path";
        QTest::newRow("absolute without blank") << "R/abs"
                                                << "/abs";
        QTest::newRow("absolute after backslashes") << "r \\\\/abs"
                                                    << "/abs";
        QTest::newRow("quoted blank before path") << "r  /x"
                                                  << "/x";
        // The cut goes by position and not by letter: with a blank in front, the blank is dropped
        // and r stays as part of a relative path.
        QTest::newRow("blank before letter") << " r/x" << appDir + QStringLiteral("r/x");
        QTest::newRow("blank before letter, blank after") << " r /x" << appDir + QStringLiteral("r /x");
        // No slash stands in front of the drive letter, so the path is relative, and its inner
        // backslash stays.
        QTest::newRow("drive letter means nothing here")
            << "r D:\\Karten" << appDir + QStringLiteral("D:\\Karten");
        QTest::newRow("inner blanks kept") << "r /data/Karten Cache  "
                                           << "/data/Karten Cache";
    }

    void targetPathIsResolvedAgainstTheProgramFolder()
    {
        QFETCH(QString, token);
        QFETCH(QString, path);
        QCOMPARE(resolveTargetPath(token, appDir), path);
    }

    void invalidPath_data()
    {
        QTest::addColumn<QString>("text");
        // The path as the message shows it: the token without its first two characters and its
        // closing blanks. With no blank after the letter this takes the first character of the
        // path too, so rC:\a*b is shown as :\a*b. Validity is judged on the resolved path, not on
        // this text.
        QTest::addColumn<QString>("shown");

        QTest::newRow("blank after letter") << "-r C:\\a*b"
                                            << "C:\\a*b";
        QTest::newRow("no blank after letter") << "-rC:\\a*b"
                                               << ":\\a*b";
        QTest::newRow("posix path") << "-r /data/a|b "
                                    << "/data/a|b";
    }

    void invalidPath()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);

        const QStringList tokens = SplitCommandLine(text);
        // One count and one token, so tokens[1] exists and is the -r option.
        QCOMPARE(tokens.size(), 2);
        QVERIFY(!IsValidPath(resolveTargetPath(tokens[1], appDir)));
        QCOMPARE(invalidPathMessage(tokens[1]), QStringLiteral("Path ist undgültig!\r\n\r\n") + shown);
    }

    void argumentsAreJoinedWithQuotesWhereNeeded_data()
    {
        // A value on its own is quoted when it holds a blank, a dash or a tab. In an argument
        // starting with a dash the quotes go behind the letter, and a blank alone does not call
        // for them. An argument that already holds a double quote is passed on unchanged.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("text");

        QTest::newRow("path with blank")
            << QStringList{QStringLiteral("-r"), QStringLiteral("/data/Karten Cache"), QStringLiteral("-x5")}
            << "-r \"/data/Karten Cache\" -x5";
        QTest::newRow("path with dash")
            << QStringList{QStringLiteral("-r"), QStringLiteral("/data/Karten-Cache")}
            << "-r \"/data/Karten-Cache\"";
        QTest::newRow("path with tab")
            << QStringList{QStringLiteral("-r"), QStringLiteral("/a\tb")} << "-r \"/a\tb\"";
        QTest::newRow("options only")
            << QStringList{QStringLiteral("-m"), QStringLiteral("-x"), QStringLiteral("30")} << "-m -x 30";
        // Bare, -x-3 would split into x and 3. Quoted behind the letter it comes back as the
        // single token x-3, which gives the default delay of 20.
        QTest::newRow("option keeps the dash of its value")
            << QStringList{QStringLiteral("-x-3")} << "-x\"-3\"";
        QTest::newRow("attached path with dash")
            << QStringList{QStringLiteral("-r/data/my-maps"), QStringLiteral("-m")}
            << "-r\"/data/my-maps\" -m";
        QTest::newRow("attached path with tab") << QStringList{QStringLiteral("-r/a\tb")} << "-r\"/a\tb\"";
        // Blanks do not separate tokens, so the attached path stays whole without quotes.
        QTest::newRow("attached path with blank stays bare")
            << QStringList{QStringLiteral("-r/data/Karten Cache")} << "-r/data/Karten Cache";
        QTest::newRow("option quoted by its caller stays bare")
            << QStringList{QStringLiteral("-r\"/data/my-maps\"")} << "-r\"/data/my-maps\"";
        QTest::newRow("dash alone") << QStringList{QStringLiteral("-")} << "-";
        QTest::newRow("double quote stays bare") << QStringList{QStringLiteral("a \"b c")} << "a \"b c";
        QTest::newRow("word") << QStringList{QStringLiteral("magenta")} << "magenta";
        QTest::newRow("nothing") << QStringList{} << "";
    }

    void argumentsAreJoinedWithQuotesWhereNeeded()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        QCOMPARE(joinArguments(args), text);
    }

    void shellArgumentsSetTargetDir_data()
    {
        // Joining, splitting and reading the tokens are run in one go. The target comes from the
        // first token, so each row starts with -r or -R; letters has one character per token,
        // which also fixes how many tokens there must be.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("letters");

        QTest::newRow("path with blank, then delay")
            << QStringList{QStringLiteral("-r"), QStringLiteral("/data/Karten Cache"), QStringLiteral("-x5")}
            << "/data/Karten Cache"
            << "rx";
        QTest::newRow("path with dash")
            << QStringList{QStringLiteral("-r"), QStringLiteral("/data/Karten-Cache")} << "/data/Karten-Cache"
            << "r";
        QTest::newRow("hidden folder")
            << QStringList{QStringLiteral("-r"), QStringLiteral("/home/u/.cache/tiles")}
            << "/home/u/.cache/tiles"
            << "r";
        QTest::newRow("attached path")
            << QStringList{QStringLiteral("-r/data/tiles"), QStringLiteral("-m")} << "/data/tiles"
            << "rm";
        QTest::newRow("relative path") << QStringList{QStringLiteral("-r"), QStringLiteral("my-tiles")}
                                       << appDir + QStringLiteral("my-tiles") << "r";
        // -r/data/my-maps and -r"/data/my-maps" reach the program alike: the shell took the quotes.
        QTest::newRow("attached path with dash")
            << QStringList{QStringLiteral("-r/data/my-maps")} << "/data/my-maps"
            << "r";
        QTest::newRow("attached path with dash, then options")
            << QStringList{QStringLiteral("-R/data/my-maps"), QStringLiteral("-x5"), QStringLiteral("-m")}
            << "/data/my-maps"
            << "Rxm";
        QTest::newRow("attached relative path with dash")
            << QStringList{QStringLiteral("-rmy-tiles")} << appDir + QStringLiteral("my-tiles") << "r";
        // Joined as -r "/data/my maps-2-b" -c; without the quotes the two dashes in the path would
        // add the tokens 2 and b.
        QTest::newRow("path with dashes and blank apart")
            << QStringList{QStringLiteral("-r"), QStringLiteral("/data/my maps-2-b"), QStringLiteral("-c")}
            << "/data/my maps-2-b"
            << "rc";
        QTest::newRow("quotes passed by a program")
            << QStringList{QStringLiteral("-r\"/data/my-maps\""), QStringLiteral("-m")} << "/data/my-maps"
            << "rm";
    }

    void shellArgumentsSetTargetDir()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, target);
        QFETCH(QString, letters);

        const QStringList tokens = SplitCommandLine(joinArguments(args)).mid(1);
        // Checked before the loop, so that letters.at(i) and tokens[0] stay within their bounds.
        QCOMPARE(tokens.size(), letters.size());
        for (qsizetype i = 0; i < tokens.size(); ++i)
            QCOMPARE(optionLetter(tokens[i]), letters.at(i));
        const QString path = resolveTargetPath(tokens[0], appDir);
        QCOMPARE(path, target);
        QVERIFY(IsValidPath(path));
    }

    void shellArgumentsSetDelay()
    {
        const QStringList tokens =
            SplitCommandLine(joinArguments({QStringLiteral("-r"), QStringLiteral("/data/Karten Cache"),
                                            QStringLiteral("-x5")}))
                .mid(1);
        // Token 0 is the path and token 1 is x5. value(1) gives an empty token if the second one
        // is missing, where an index would be invalid.
        const ExitDelayOption option = parseExitDelayToken(tokens.value(1));
        QVERIFY(option.hasNumber);
        QCOMPARE(option.delay, 5);
    }

    void choiceBeforeTheStart_data()
    {
        using Action = CommandLineChoice::Action;
        QTest::addColumn<QStringList>("args");
        // The action travels as int, which needs no metatype of its own. An unknown argument with
        // two dashes is refused even when --help is present, and --help wins over --version even
        // when it comes second. The error text is filled for Refuse and empty in the other rows.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("error");

        QTest::newRow("no arguments") << QStringList{} << int(Action::Run) << "";
        QTest::newRow("options") << QStringList{QStringLiteral("-x5"), QStringLiteral("-m"),
                                                QStringLiteral("-r/data/my-maps")}
                                 << int(Action::Run) << "";
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << int(Action::Help) << "";
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << int(Action::Version) << "";
        QTest::newRow("help before version")
            << QStringList{QStringLiteral("--version"), QStringLiteral("--help")} << int(Action::Help) << "";
        QTest::newRow("help among options")
            << QStringList{QStringLiteral("-x"), QStringLiteral("--help"), QStringLiteral("-m")}
            << int(Action::Help) << "";
        QTest::newRow("long option of a companion tool")
            << QStringList{QStringLiteral("--root"), QStringLiteral("/x"), QStringLiteral("-x1")}
            << int(Action::Refuse) << "Unbekannte Angabe \"--root\" (Hilfe mit --help)";
        QTest::newRow("unknown before help")
            << QStringList{QStringLiteral("--help"), QStringLiteral("--bogus")} << int(Action::Refuse)
            << "Unbekannte Angabe \"--bogus\" (Hilfe mit --help)";
        // The argument is taken whole, so an attached value does not match a known name and
        // appears in the message.
        QTest::newRow("with a value") << QStringList{QStringLiteral("--root=/x")} << int(Action::Refuse)
                                      << "Unbekannte Angabe \"--root=/x\" (Hilfe mit --help)";
        QTest::newRow("two dashes alone") << QStringList{QStringLiteral("--")} << int(Action::Refuse)
                                          << "Unbekannte Angabe \"--\" (Hilfe mit --help)";
        // The box needs -? as an argument of its own. A question mark inside a path, alone as a
        // value or behind another option in the same argument starts the program as usual.
        QTest::newRow("help box") << QStringList{QStringLiteral("-?")} << int(Action::HelpBox) << "";
        QTest::newRow("help box after options")
            << QStringList{QStringLiteral("-m"), QStringLiteral("-x5"), QStringLiteral("-?")}
            << int(Action::HelpBox) << "";
        QTest::newRow("rest of an option's argument is its value")
            << QStringList{QStringLiteral("-m -?")} << int(Action::Run) << "";
        QTest::newRow("question mark in a path")
            << QStringList{QStringLiteral("-r/data/a?b")} << int(Action::Run) << "";
        QTest::newRow("question mark as a value")
            << QStringList{QStringLiteral("-r"), QStringLiteral("?")} << int(Action::Run) << "";
        QTest::newRow("one dash") << QStringList{QStringLiteral("-")} << int(Action::Run) << "";
    }

    void choiceBeforeTheStart()
    {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, error);

        const CommandLineChoice choice = commandLineChoice(args);
        QCOMPARE(int(choice.action), action);
        QCOMPARE(choice.error, error);
    }

    void helpBox()
    {
        // Empty entries are the blank lines between the paragraphs. The comparison is exact,
        // spelling included, so a changed text has to be changed here too.
        const QStringList expected{
            QStringLiteral("-r<Default-Zielpath>"),
            QStringLiteral("(Path muss in ANFÜRUNGZEICHEN gesetzt werden wenn Leerzeichen vorkommen!)"),
            QString(),
            QStringLiteral("-x<sec> Beendet Programm wenn alle Dateien geladen sind"),
            QString(),
            QStringLiteral("-? Dieser Text"),
            QString(),
            QStringLiteral("-m Anwendung minimiert starten"),
            QString(),
            QStringLiteral("-k Bild-Konverter ausschalte"),
        };
        QString text = helpText();
        QCOMPARE(text.split(QStringLiteral("\r\n")), expected);
        // remove takes the line ends out of text itself, so this has to come after the split. A
        // newline still left would be one without its carriage return.
        QVERIFY(!text.remove(QStringLiteral("\r\n")).contains(u'\n'));
        QCOMPARE(helpTitle(), QStringLiteral("Programmparameter"));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
