#pragma once

#include "core/geo/TileArea.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// An MBTiles package opened read-only for viewing: its metadata, which tiles it holds (y counted
// from the north, as in the tree) and each tile's bytes. Nothing is ever written to it.
class PackageSource final {
    Q_DISABLE_COPY_MOVE(PackageSource)

public:
    // The package at file, or nullptr and a German reason in *error when it is none.
    static std::unique_ptr<PackageSource> open(const QString& file, QString* error);
    ~PackageSource();

    QString file() const { return m_file; }
    const QMap<QString, QString>& metadata() const { return m_metadata; }
    const QList<TileNumber>& tiles() const { return m_tiles; }
    // The stored bytes of a tile; empty when there is none. Safe from any thread.
    QByteArray tileData(int zoom, quint32 x, quint32 y) const;

private:
    explicit PackageSource(const QString& file) : m_file(file) {}

    QString m_file;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_query = nullptr;
    mutable QMutex m_mutex; // one reader at a time on the connection
    QMap<QString, QString> m_metadata;
    QList<TileNumber> m_tiles;
};
