#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Orvanto's program folder as a caller sees it: the program, its INI, its lock and its tile tree.
namespace OrvantoFolder {

// The folder with a final "/".
QString normalFolder(const QString& folder);
// The tile root Orvanto uses for rootOption as its option -r reads it (empty: "osm/" in the folder;
// a path beginning with "/" is absolute, any other is taken relative to the folder); ends in "/".
QString tileRoot(const QString& folder, const QString& rootOption);

// German reason why the folder cannot be used, empty when it can: it must hold the program.
QString folderProblem(const QString& folder);
// German reason why the tile tree cannot be read, empty when it can (a missing root is an empty tree).
QString treeProblem(const QString& root);

// The map types named in the INI's server lists and those with a folder in the tree, sorted, each once.
QStringList mapTypes(const QString& folder, const QString& root);
// The URLs of the servers the INI names for mapType, in the lists' order.
QStringList serverUrls(const QString& folder, const QString& mapType);

// Set to 1 in Orvanto's environment, it ends by itself once its lists are done, as with option -x, but
// without ticking "Beenden EIN/AUS" for later starts: nothing it has stored changes.
inline constexpr char endWhenDoneVariable[] = "ORVANTO_END_WHEN_DONE";
// Whether an environment variable's value asks for that.
bool asksToEndWhenDone(const QByteArray& value);

// The program and its arguments for a copy that fetches into root and starts minimised; started with
// endWhenDoneVariable set, it ends by itself when done.
QString programPath(const QString& folder);
QStringList startArguments(const QString& folder, const QString& root);

} // namespace OrvantoFolder
