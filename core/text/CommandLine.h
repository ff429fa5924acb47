#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// Splits the command-line text into tokens. Element 0 of the result holds the token count as decimal
// text, elements 1..count the tokens, so size() == count + 1. Dashes and tabs outside double quotes
// separate; blanks are kept; double quotes are dropped and switch quoting on and off. At most
// `maximum` tokens are read, the rest of the text is ignored. The list has room for 100 tokens: a
// larger maximum that is reached throws RuntimeError(SubscriptOutOfRange).
QStringList SplitCommandLine(const QString& text, int maximum = 100);

// Rebuilds the command-line text from arguments the shell has already split and unquoted, joined by
// single blanks, so that SplitCommandLine gives each argument's option its whole value:
// - an argument beginning with one "-" is an option, and all of its rest is its value: a rest that
//   holds a "-" or a tab is enclosed in double quotes (-r/data/my-maps becomes -r"/data/my-maps");
// - any other argument that holds a blank, a tab or a "-" (a value standing apart) is enclosed whole;
// - an argument that holds a double quote already follows the command line's own quoting and is
//   passed as it stands (-r"/data/my-maps" with its quotes, as a program may pass it).
QString joinArguments(const QStringList& args);

// What the program is asked to do before it starts, decided from its arguments alone.
struct CommandLineChoice {
    enum class Action {
        Run,     // start as usual
        Help,    // --help: the usage on standard output, status 0
        Version, // --version: the version line on standard output, status 0
        HelpBox, // option -?: the help box (without a display on standard output), status 0
        Refuse,  // another argument beginning with "--": error, one line on standard error, status 2
    };
    Action action = Action::Run;
    QString error; // Refuse: the German line (without the program's name)
};

// An unknown "--" argument refuses the start, before --help and --version; --help comes before
// --version; -? is found among the tokens the start-up sequence would handle.
CommandLineChoice commandLineChoice(const QStringList& args);

// The usage that --help prints.
QString programUsage();

// The option letter of a token: its first character once blanks are trimmed; null for a blank token.
QChar optionLetter(const QString& token);

// The option a token names: its option letter with A to Z folded to a to z. Only these fold, so a
// sign that merely lower-cases to a letter (the Kelvin sign U+212A to "k") names no option.
QChar optionKey(const QString& token);

// Target directory of an -r token. The path is the token from its second character on, blanks
// trimmed, leading backslashes removed. An absolute path (beginning with "/") is kept; any other
// path, the empty one included, is put behind appDir (which ends with "/").
QString resolveTargetPath(const QString& token, const QString& appDir);

// Text of the box shown for an -r token whose path fails IsValidPath.
QString invalidPathMessage(const QString& token);

struct ExitDelayOption {
    bool hasNumber = false; // false: the token gave no delay, the configured one stays
    int delay = 0;          // 1..60, valid when hasNumber is true
};

// The delay of an -x token. A number (optional sign, digits, optional fractional part) is cut toward
// zero; below 1 or above 60 gives 20. An integer part outside the 16-bit range throws
// RuntimeError(Overflow).
ExitDelayOption parseExitDelayToken(const QString& token);

// Log entry written for an -x token that gave a delay.
QString exitDelayLogLine(int delay);

// Text and title of the help box.
QString helpText();
QString helpTitle();
