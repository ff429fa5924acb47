#pragma once

#include <QIcon>

// The program's window icon: a small grid of map tiles with a marker, drawn at several sizes.
QIcon mapTileIcon();
