/*
 * Writes single tiles into a folder tree and reads packages back with SQLite queries whose rows
 * are copied into Qt maps. A reader holds one connection from its constructor to its destructor,
 * while executeSql opens and closes its own for each call.
 */
#include "support/TileTrees.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

namespace {

QString singleValue(sqlite3* db, const char* sql)
{
    sqlite3_stmt* query = nullptr;
    QString value;
    // A failed statement, a missing row and a NULL value all give an empty string.
    // sqlite3_finalize accepts the null query that a failed prepare leaves.
    if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    sqlite3_finalize(query);
    return value;
}

} // namespace

void writeTreeTile(const QString& root, int zoom, quint32 x, quint32 y, const QByteArray& bytes)
{
    const QString folder = QStringLiteral("%1/%2/%3").arg(root).arg(zoom).arg(x);
    QDir().mkpath(folder);
    QFile file(QStringLiteral("%1/%2.png").arg(folder).arg(y));
    // A short write counts as a failure too, and qFatal ends the test program, so callers get no
    // result to check.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
}

PackageReader::PackageReader(const QString& file)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error. SQLite may hand out a handle even
    // when opening fails, so it is closed here; the null then makes isOpen() false and the
    // destructor's close a no-op.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

PackageReader::~PackageReader()
{
    sqlite3_close(m_db);
}

QMap<PackageTile, QByteArray> PackageReader::tiles() const
{
    QMap<PackageTile, QByteArray> tiles;
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles", -1, &query,
                           nullptr) != SQLITE_OK)
        return tiles;
    while (sqlite3_step(query) == SQLITE_ROW) {
        const PackageTile tile{sqlite3_column_int(query, 0), sqlite3_column_int64(query, 1),
                               sqlite3_column_int64(query, 2)};
        // The QByteArray copies the blob, because SQLite's pointer is valid only until the next
        // step.
        tiles.insert(tile, QByteArray(static_cast<const char*>(sqlite3_column_blob(query, 3)),
                                      sqlite3_column_bytes(query, 3)));
    }
    sqlite3_finalize(query);
    return tiles;
}

QMap<QString, QString> PackageReader::metadata() const
{
    QMap<QString, QString> rows;
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT name, value FROM metadata", -1, &query, nullptr) != SQLITE_OK)
        return rows;
    while (sqlite3_step(query) == SQLITE_ROW)
        rows.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 0))),
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 1))));
    sqlite3_finalize(query);
    return rows;
}

int PackageReader::applicationId() const
{
    return singleValue(m_db, "PRAGMA application_id").toInt();
}

QString PackageReader::integrity() const
{
    return singleValue(m_db, "PRAGMA integrity_check");
}

bool executeSql(const QString& file, const QString& sql)
{
    sqlite3* db = nullptr;
    // The SQL runs only if opening succeeded; the handle is closed either way.
    const bool done = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}
