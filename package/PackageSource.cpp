/*
 * Checks that a file is an MBTiles package and reads it for viewing. open() loads the tile numbers
 * and the metadata into memory once and leaves one prepared statement behind, which tileData()
 * then reuses for each lookup under the mutex. Rows count from the south in the package and from
 * the north in the program, so both directions of that conversion are done here.
 */
#include "package/PackageSource.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

// Each early return after source exists drops it, and its destructor closes the connection, even
// one that sqlite3_open_v2 could not open properly; *error is written only on failure.
std::unique_ptr<PackageSource> PackageSource::open(const QString& file, QString* error)
{
    const auto refuse = [&](const QString& reason) {
        *error = QStringLiteral("%1 ist kein MBTiles-Paket (%2).").arg(file, reason);
        return nullptr;
    };
    QFile header(file);
    if (!QFileInfo(file).isFile() || !header.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Das Paket %1 existiert nicht oder kann nicht gelesen werden.").arg(file);
        return nullptr;
    }
    // The terminating NUL is the sixteenth byte of the header, hence the explicit length.
    if (header.read(16) != QByteArray("SQLite format 3\0", 16))
        return refuse(QStringLiteral("keine SQLite-Datenbank"));
    header.close();
    std::unique_ptr<PackageSource> source(new PackageSource(file));
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &source->m_db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
        return refuse(QString::fromUtf8(sqlite3_errmsg(source->m_db)));
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(source->m_db, "SELECT zoom_level, tile_column, tile_row FROM tiles", -1, &query,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(query);
        return refuse(QStringLiteral("keine Tabelle tiles"));
    }
    int step;
    while ((step = sqlite3_step(query)) == SQLITE_ROW) {
        const qint64 zoom = sqlite3_column_int64(query, 0);
        const qint64 column = sqlite3_column_int64(query, 1);
        const qint64 row = sqlite3_column_int64(query, 2);
        if (zoom < 0 || zoom > maxTileZoom)
            continue;
        const qint64 side = qint64(1) << zoom;
        if (column < 0 || column >= side || row < 0 || row >= side)
            continue; // a tile outside the world has no place on the map
        // At zoom 2 side is 4, so row 0, the southernmost, becomes y 3.
        source->m_tiles.append(TileNumber{int(zoom), quint32(column), quint32(side - 1 - row)});
    }
    sqlite3_finalize(query);
    // The loop also ends on an error, and a half-read tile list must not pass for the whole
    // package.
    if (step != SQLITE_DONE)
        return refuse(QString::fromUtf8(sqlite3_errmsg(source->m_db)));
    if (sqlite3_prepare_v2(source->m_db, "SELECT name, value FROM metadata", -1, &query, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(query) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(query, 1));
            if (name)
                source->m_metadata.insert(QString::fromUtf8(name), QString::fromUtf8(value));
        }
    }
    sqlite3_finalize(query); // a package without metadata is still viewed
    if (sqlite3_prepare_v2(source->m_db,
                           "SELECT tile_data FROM tiles WHERE zoom_level = ?1 AND tile_column = ?2 AND "
                           "tile_row = ?3",
                           -1, &source->m_query, nullptr) != SQLITE_OK)
        return refuse(QString::fromUtf8(sqlite3_errmsg(source->m_db)));
    return source;
}

PackageSource::~PackageSource()
{
    sqlite3_finalize(m_query);
    sqlite3_close(m_db);
}

QByteArray PackageSource::tileData(int zoom, quint32 x, quint32 y) const
{
    if (zoom < 0 || zoom > maxTileZoom)
        return {};
    // The lock spans bind, step, copy and reset, since the callers share the statement and its
    // bindings.
    const QMutexLocker lock(&m_mutex);
    sqlite3_bind_int(m_query, 1, zoom);
    sqlite3_bind_int64(m_query, 2, qint64(x));
    sqlite3_bind_int64(m_query, 3, qint64((quint64(1) << zoom) - 1 - y));
    QByteArray data;
    if (sqlite3_step(m_query) == SQLITE_ROW)
        data = QByteArray(static_cast<const char*>(sqlite3_column_blob(m_query, 0)),
                          sqlite3_column_bytes(m_query, 0));
    // The blob pointer is valid only until the reset, so data already holds its own copy by now;
    // the reset readies the statement for the next call.
    sqlite3_reset(m_query);
    return data;
}
