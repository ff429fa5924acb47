/*
 * Writes Markdown to a text stream and flushes after the heading and after each row, so finished
 * cases show while later ones run. Targets instead gathers its results through add and writes
 * nothing until print.
 */
#include "Report.h"

Table::Table(QTextStream& out, const QString& title, const QStringList& columns) : m_out(out)
{
    m_out << "## " << title << "\n\n| " << columns.join(QStringLiteral(" | ")) << " |\n|";
    for (qsizetype c = 0; c < columns.size(); ++c)
        m_out << "---|";
    m_out << "\n";
    m_out.flush();
}

void Table::row(const QStringList& cells)
{
    m_out << "| " << cells.join(QStringLiteral(" | ")) << " |\n";
    m_out.flush();
}

void Targets::add(const QString& target, const QString& measured, bool met)
{
    m_rows.append({target, measured, met ? QStringLiteral("met") : QStringLiteral("**MISSED**")});
    // One miss keeps this false for good; without targets it stays true.
    m_allMet &= met;
}

void Targets::print(QTextStream& out) const
{
    out << "## Targets\n\n| target | measured | |\n|---|---|---|\n";
    for (const QStringList& row : m_rows)
        out << "| " << row.join(QStringLiteral(" | ")) << " |\n";
    out << "\n" << (m_allMet ? "All targets met.\n" : "Some targets missed.\n");
    out.flush();
}
