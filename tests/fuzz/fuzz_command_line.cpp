// The command line: split into tokens, then every option as the start-up handles it.
#include "core/errors/RuntimeError.h"
#include "core/text/CommandLine.h"
#include "core/text/PathTools.h"

#include <cstdlib>

// Aborts when a result contradicts a rule; a RuntimeError is an accepted outcome, for the split as
// for a delay token. Calls whose result is dropped run only so that a crash inside them shows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text =
        QString::fromLocal8Bit(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList tokens;
    try {
        tokens = SplitCommandLine(text);
    } catch (const RuntimeError&) {
        return 0;
    }
    // The first element is the number of tokens after it, as text: a list of three elements must
    // start with "2". That is why the loop below starts at 1 and joinArguments gets the list
    // without it.
    if (tokens.isEmpty() || tokens.at(0).toInt() != tokens.size() - 1)
        abort(); // the count does not match the tokens
    for (int t = 1; t < tokens.size(); ++t) {
        const QString& token = tokens.at(t);
        const QChar letter = optionKey(token);
        if (letter == u'r') {
            const QString path = resolveTargetPath(token, QStringLiteral("/app/"));
            if (!IsValidPath(path))
                invalidPathMessage(token);
        } else if (letter == u'x') {
            try {
                const ExitDelayOption option = parseExitDelayToken(token);
                if (option.hasNumber && (option.delay < 1 || option.delay > 60))
                    abort(); // a delay outside its range
                if (option.hasNumber)
                    exitDelayLogLine(option.delay);
            } catch (const RuntimeError&) {
            }
        }
        IsValidPath(token);
    }
    joinArguments(tokens.mid(1));
    return 0;
}
