/*
 * Turns the bytes of a request file into tile jobs or refusals, and jobs into file paths.
 * RequestReader walks the content once, decodes each non-empty line, splits it at blanks and lets
 * requestLineProblem decide; countRequestLines and readRequestList both run on it, so they agree
 * on which lines are jobs. An empty refusal marks a job. The path functions join fields without
 * checking them and rely on that earlier decision.
 */
#include "core/fetch/RequestFile.h"

#include <QStringDecoder>

#include <algorithm>

QByteArrayList requestPieces(const QByteArray& content)
{
    QByteArrayList pieces = content.split('\n');
    // "a\r\nb\n" splits into three pieces and becomes "a" and "b". Empty content keeps its single
    // empty piece, and blank lines inside stay as empty pieces.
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
    // Only the first four fields count; further ones are ignored. Two blanks in a row leave an
    // empty field between them, which refuses the line when it falls among those four.
    if (fields.size() < 4)
        return QStringLiteral("weniger als vier Felder");
    for (int f = 0; f < 4; ++f) {
        const QString& field = fields.at(f);
        if (field.isEmpty())
            return QStringLiteral("leeres Feld");
        if (field == u"." || field == u"..")
            return QStringLiteral("Feld \"%1\" nicht erlaubt").arg(field);
        // Whole code points, because the UTF-16 halves of a format character such as U+E0001 would
        // not show its category.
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

QString TileDir(const QString& targetDir, const TileJob& job)
{
    // targetDir must end with "/": "/t/" with the fields m, 5, 3, 2 gives "/t/m/5/3/", to which
    // TileFile adds "2.png".
    return targetDir + job.MapType + u'/' + job.Zoom + u'/' + job.TileX + u'/';
}

QString TileFile(const QString& targetDir, const TileJob& job)
{
    return TileDir(targetDir, job) + job.TileY + QStringLiteral(".png");
}

QString shownRequestLine(const QString& line)
{
    QString shown;
    for (const char32_t c : line.toUcs4())
        shown += isRefusedCharacter(c) ? QStringView(u"?") : QStringView(QChar::fromUcs4(c));
    return shown;
}

QString refusedLineLogEntry(const QString& line, const QString& problem)
{
    return QStringLiteral("Ungültige Zeile übersprungen (%1): \"%2\"").arg(problem, shownRequestLine(line));
}

// Only a reference to content is kept, so the bytes must outlive the reader.
RequestReader::RequestReader(const QByteArray& content) : m_content(content)
{
    m_lineFeeds = content.count('\n');
}

TileText RequestReader::shared(const QString& text)
{
    const auto found = m_texts.constFind(text);
    if (found != m_texts.cend())
        return *found;
    const TileText made(text);
    m_texts.insert(text, made);
    return made;
}

bool RequestReader::next(RequestLine& line)
{
    while (m_position < m_content.size()) {
        qsizetype end = m_content.indexOf('\n', m_position);
        if (end < 0)
            end = m_content.size();
        QByteArrayView piece(m_content.constData() + m_position, end - m_position);
        // Without a final line feed this lands one past the size and ends the loop: "ab" has size
        // 2 and leaves m_position at 3.
        m_position = end + 1;
        // Counted before blank lines are skipped, so the number matches the file.
        ++m_line;
        if (piece.endsWith('\r'))
            piece.chop(1);
        if (piece.isEmpty())
            continue;
        // Stateless makes a sequence cut off at the line's end an error; hasError is asked only
        // after the conversion to QString has run the decoder.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(piece);
        const QStringList fields = requestFields(text);
        const QString problem =
            decoder.hasError() ? QStringLiteral("kein gültiger UTF-8-Text") : requestLineProblem(fields);
        // Callers pass the same object each time, moved from in readRequestList, and an old
        // refusal would make the next job look refused.
        line = RequestLine{};
        line.line = m_line;
        if (problem.isEmpty()) {
            line.job.MapType = shared(fields.at(0));
            line.job.Zoom = shared(fields.at(1));
            line.job.TileX = shared(fields.at(2));
            line.job.TileY = shared(fields.at(3));
        } else {
            line.refusal = refusedLineLogEntry(text, problem);
            line.problem = problem;
            line.bytes = piece.toByteArray();
        }
        return true;
    }
    return false;
}

RequestCounts countRequestLines(const QByteArray& content)
{
    RequestCounts counts;
    RequestReader reader(content);
    RequestLine line;
    while (reader.next(line))
        ++(line.refusal.isEmpty() ? counts.jobs : counts.refused);
    return counts;
}

RequestList readRequestList(const QByteArray& content)
{
    RequestList list;
    RequestReader reader(content);
    RequestLine line;
    while (reader.next(line))
        list.lines.append(std::move(line));
    return list;
}

int RequestList::jobCount() const
{
    return static_cast<int>(std::count_if(lines.cbegin(), lines.cend(),
                                          [](const RequestLine& line) { return line.refusal.isEmpty(); }));
}
