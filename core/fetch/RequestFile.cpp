/*
 * Turns the raw bytes of a request file into jobs and log entries for refused lines.
 * readRequestList splits the bytes and checks the number of pieces before it looks at a line, then
 * decodes, splits and checks each non-empty piece on its own, so one bad line does not stop the
 * others. The results keep file order, and a non-empty refusal is what marks a line as refused.
 */
#include "core/fetch/RequestFile.h"

#include <QStringDecoder>

#include <algorithm>

QByteArrayList requestPieces(const QByteArray& content)
{
    QByteArrayList pieces = content.split('\n');
    // Empty content splits into one empty piece, which stays; "a\n" splits into two and loses the
    // second.
    if (pieces.size() > 1 && pieces.last().isEmpty())
        pieces.removeLast(); // the final line feed ends the last line
    for (QByteArray& piece : pieces) {
        if (piece.endsWith('\r'))
            piece.chop(1);
    }
    return pieces;
}

namespace {

// Characters that would corrupt a path, a URL or the log line showing them: C0 and C1 controls, DEL,
// format characters (the right-to-left override U+202E, zero-width ones) and line or paragraph
// separators.
bool isRefusedCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString requestLineProblem(const QStringList& fields)
{
    // Fields after the fourth are neither checked nor used. Two blanks in a row among the first
    // four give an empty field, which is refused below.
    if (fields.size() < 4)
        return QStringLiteral("weniger als vier Felder");
    for (int f = 0; f < 4; ++f) {
        const QString& field = fields.at(f);
        if (field.isEmpty())
            return QStringLiteral("leeres Feld");
        if (field == u"." || field == u"..")
            return QStringLiteral("Feld \"%1\" nicht erlaubt").arg(field);
        // Whole code points are checked, so a format character stored as a surrogate pair is
        // caught too.
        for (const char32_t c : field.toUcs4()) {
            if (c == u'/' || c == u'\\')
                return QStringLiteral("Schrägstrich in einem Feld");
            if (isRefusedCharacter(c))
                return QStringLiteral("Steuer- oder Formatzeichen in einem Feld");
            // They would change what the tile URL asks for; ";type=d" makes an FTP server list a folder.
            if (f > 0 && (c == u'?' || c == u'#' || c == u'%' || c == u';'))
                return QStringLiteral("Zeichen \"%1\" in Zoom, X oder Y").arg(QChar(c));
        }
    }
    return {};
}

TileJob jobFromFields(const QStringList& fields)
{
    TileJob job;
    job.MapType = fields.value(0);
    job.Zoom = fields.value(1);
    job.TileX = fields.value(2);
    job.TileY = fields.value(3);
    return job;
}

QString refusedLineLogEntry(const QString& line, const QString& problem)
{
    QString shown;
    for (const char32_t c : line.toUcs4())
        shown += isRefusedCharacter(c) ? QStringView(u"?") : QStringView(QChar::fromUcs4(c));
    return QStringLiteral("Ungültige Zeile übersprungen (%1): \"%2\"").arg(problem, shown);
}

RequestList readRequestList(const QByteArray& content)
{
    RequestList list;
    const QByteArrayList pieces = requestPieces(content);
    // With 32768 pieces the first 32767 are still read and only tooManyPieces is set; with 32769
    // both flags are set and no line is read.
    list.tooManyPieces = pieces.size() > maxRequestPieces;
    list.failsBeforeFirstLine = pieces.size() > maxRequestPieces + 1;
    if (list.failsBeforeFirstLine)
        return list;
    const int usable = std::min<int>(static_cast<int>(pieces.size()), maxRequestPieces);
    for (int p = 0; p < usable; ++p) {
        const QByteArray& piece = pieces.at(p);
        if (piece.isEmpty())
            continue;
        // Stateless makes a sequence cut off at the end of the piece an error instead of keeping
        // it for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(piece);
        const QStringList fields = requestFields(text);
        // Building text above ran the decoding, so hasError() can only be asked from here on.
        const QString problem =
            decoder.hasError() ? QStringLiteral("kein gültiger UTF-8-Text") : requestLineProblem(fields);
        RequestLine line;
        if (problem.isEmpty())
            line.job = jobFromFields(fields);
        else
            line.refusal = refusedLineLogEntry(text, problem);
        list.lines.append(std::move(line));
    }
    return list;
}

int RequestList::jobCount() const
{
    return static_cast<int>(
        std::count_if(lines.cbegin(), lines.cend(), [](const RequestLine& line) { return line.refusal.isEmpty(); }));
}
