#pragma once

#include <QString>
#include <QStringList>

// The command line of the map window: orvanto-map [--dir FOLDER] [--root DIR] [--package FILE] [--help]
// [--version].
struct MapArguments {
    QString folder;  // Orvanto's program folder; empty: the folder the tool sits in
    QString root;    // tile root as Orvanto's -r reads it; empty: "osm/" in the folder
    QString package; // an MBTiles package to view instead of the tree; empty: none
    bool help = false;
    bool version = false;
    QString error; // one German line when the arguments cannot be used
};

MapArguments parseMapArguments(const QStringList& arguments);

QString mapHelpText();
