#pragma once

#include "support/TileImages.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <tuple>

struct sqlite3;

// Tile trees and MBTiles packages for the export's tests: real PNG files on disk, read back through
// SQLite.

// Writes bytes as root/zoom/x/y.png, making the folders.
void writeTreeTile(const QString& root, int zoom, quint32 x, quint32 y, const QByteArray& bytes);

struct PackageTile {
    int zoom;
    qint64 column, row;
    friend bool operator<(const PackageTile& a, const PackageTile& b)
    {
        return std::tie(a.zoom, a.column, a.row) < std::tie(b.zoom, b.column, b.row);
    }
    friend bool operator==(const PackageTile&, const PackageTile&) = default;
};

// An MBTiles package opened read-only.
class PackageReader final {
    Q_DISABLE_COPY_MOVE(PackageReader)

public:
    explicit PackageReader(const QString& file);
    ~PackageReader();
    bool isOpen() const { return m_db != nullptr; }

    QMap<PackageTile, QByteArray> tiles() const;
    QMap<QString, QString> metadata() const;
    int applicationId() const;
    QString integrity() const; // "ok" for a whole database

private:
    sqlite3* m_db = nullptr;
};

// Runs SQL on a database file, creating it; false on an error.
bool executeSql(const QString& file, const QString& sql);
