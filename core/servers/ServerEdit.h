#pragma once

#include "core/servers/ServerList.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// The add-server dialog's rules, shared by every way a server is added.
struct ServerAddition {
    enum class Field { None, MapType, Url };
    QString refusal;           // the German notice; empty when the server may be added
    Field field = Field::None; // the input the refusal is about
    QString shownUrl;          // the URL as the dialog shows it once OK is pressed
    ServerEntry entry;         // the new entry, when accepted
};

// Tests a typed map type and URL in the dialog's order: map type given, URL of at least 7
// characters, both storable, the URL's protocol, host and placeholders, then the duplicate rule
// against the target list first and the other list second.
ServerAddition checkServerAddition(const QString& mapType, const QString& url, bool preferred,
                                   const QList<ServerEntry>& standard,
                                   const QList<ServerEntry>& preferredList);

// Our change of the server lines applied to lines another program wrote meanwhile. base is what we
// last read or wrote, ours is base with our change, theirs is what the file holds now. Lines we
// removed go from theirs, lines we added come in (once, also when theirs added the same), our order
// is kept, and lines only theirs has stand after the line they follow there.
QStringList mergeServerLines(const QStringList& base, const QStringList& ours, const QStringList& theirs);

// One line of the server section as a caller sees it.
struct ServerLineView {
    int line = 0;          // index among the section's lines as stored
    bool readable = false; // a line of kind 0 or 1 that reads without error
    ServerEntry entry;     // when readable
    QString shownLine;     // the stored line, any password masked
    QString state;         // "verwendet" or why not
};

// The section's lines in list order: the standard list, the preferred list (each in file order),
// then the lines no list holds. preferredOnly is the setting "Nur Bevorzugte Server verwenden".
QList<ServerLineView> serverLineViews(const QStringList& lines, bool preferredOnly);

// The two lines (indexes among the stored lines) that trade places when the line shown as number
// `shown` (0-based, in serverLineViews order) moves one place up or down within its list; every other
// line keeps its place. Nothing when it has no such neighbour there.
enum class Step { Up, Down };
std::optional<std::pair<int, int>> steppedLines(const QList<ServerLineView>& views, int shown, Step step);

// The entries of the readable lines, standard and preferred, with the lines that could not be read.
struct ServerLines {
    QList<ServerEntry> standard;
    QList<ServerEntry> preferred;
    QStringList unreadable;
};
ServerLines readServerLines(const QStringList& lines);

// The readable lines as entries; an entry whose stored line one of the current lists holds keeps
// that entry's identity (each current entry lends it once), so its figures stay with it.
ServerLines adoptServerLines(const QStringList& lines, const QList<ServerEntry>& standard,
                             const QList<ServerEntry>& preferred);

// The lines of section SERVERLIST of the profile engine's text of the INI, as stored.
QStringList serverSectionLines(const QByteArray& iniText);

// The stored lines of both lists, standard first.
QStringList storedServerLines(const QList<ServerEntry>& standard, const QList<ServerEntry>& preferred);
