#pragma once

// The driver's output: Markdown tables of the cases, and the speed and memory targets with the measured
// figure of each and whether it was met.

#include <QString>
#include <QStringList>
#include <QTextStream>

// A Markdown table, printed row by row as the cases end (a long run shows its progress).
class Table final {
public:
    Table(QTextStream& out, const QString& title, const QStringList& columns);
    void row(const QStringList& cells);

private:
    QTextStream& m_out;
};

class Targets final {
public:
    void add(const QString& target, const QString& measured, bool met);
    bool allMet() const { return m_allMet; }
    bool isEmpty() const { return m_rows.isEmpty(); }
    void print(QTextStream& out) const;

private:
    QList<QStringList> m_rows;
    bool m_allMet = true;
};
