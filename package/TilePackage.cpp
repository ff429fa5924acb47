/*
 * Writes tiles and metadata into an MBTiles file so that an export takes effect as a whole at the
 * end. The constructor takes one of two paths: a new package is built in a temporary file beside
 * the target and renamed last, an existing one is checked and changed inside a single transaction.
 * Both leave a prepared insert that addTile() runs for each tile, and commit() merges the
 * metadata, commits and, for a new package, syncs and renames. Until m_committed is set, the
 * destructor rolls back or deletes. Errors leave as PackageError.
 */
#include "package/TilePackage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Page cache of the connection; with the read buffer of one tile it bounds the export's memory.
constexpr int cacheKibibytes = 16 * 1024;
// Tile data after which a new package's pages are handed to the disk.
constexpr qint64 writebackBytes = 16 * 1024 * 1024;

QString degreesText(double value)
{
    return QString::number(value, 'f', 7);
}

QString boundsText(const GeoBox& box)
{
    return QStringList{degreesText(box.west), degreesText(box.south), degreesText(box.east),
                       degreesText(box.north)}
        .join(u',');
}

std::optional<int> zoomValue(const QMap<QString, QString>& rows, const QString& key)
{
    bool ok = false;
    const int zoom = rows.value(key).trimmed().toInt(&ok);
    if (!ok || zoom < 0 || zoom > maxTileZoom)
        return std::nullopt;
    return zoom;
}

bool startsLikeSqlite(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

} // namespace

// Expects west,south,east,north and gives nullopt for what is not a box in degrees:
// "170,-10,-170,10" is refused because west is not less than east.
std::optional<GeoBox> parseBounds(const QString& text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    const GeoBox box{values[0], values[1], values[2], values[3]};
    // The negated form also refuses NaN, for which both comparisons are false; testing west >=
    // east instead would let it through.
    if (!(box.west < box.east && box.south < box.north) || box.west < -180 || box.east > 180 ||
        box.south < -90 || box.north > 90)
        return std::nullopt;
    return box;
}

QString otherPackageProblem(const QString& file, const QString& storedName, const QString& wantedName,
                            bool updateOther)
{
    if (updateOther || storedName.trimmed().isEmpty() || storedName.trimmed() == wantedName.trimmed())
        return {};
    return QStringLiteral("%1 heißt \"%2\", nicht \"%3\": das Paket eines anderen Kartentyps bleibt "
                          "unverändert (--update-other ergänzt es trotzdem)")
        .arg(file, storedName.trimmed(), wantedName.trimmed());
}

QMap<QString, QString> TilePackage::metadata()
{
    return m_update ? readMetadata() : QMap<QString, QString>();
}

// Returns only the rows to write; other stored rows stay as they are, because writeMetadata()
// touches just the names it is given. Given values replace stored ones, defaults fill gaps, and
// bounds and zoom levels grow to cover the old and the new tiles.
QMap<QString, QString> metadataAfterExport(const QMap<QString, QString>& existing,
                                           const ExportedMetadata& exported)
{
    QMap<QString, QString> rows;
    const auto setWhenMissing = [&](const QString& key, const QString& value) {
        if (existing.value(key).trimmed().isEmpty())
            rows.insert(key, value);
    };
    const auto setWhenGiven = [&](const QString& key, const QString& value) {
        if (!value.isEmpty())
            rows.insert(key, value);
    };
    if (exported.givenName.isEmpty())
        setWhenMissing(QStringLiteral("name"), exported.name);
    setWhenGiven(QStringLiteral("name"), exported.givenName);
    setWhenGiven(QStringLiteral("attribution"), exported.attribution);
    setWhenGiven(QStringLiteral("description"), exported.description);
    setWhenMissing(QStringLiteral("format"), exported.format);
    setWhenMissing(QStringLiteral("type"), QStringLiteral("baselayer"));
    setWhenMissing(QStringLiteral("version"), QStringLiteral("1"));

    GeoBox bounds = exported.bounds;
    if (const std::optional<GeoBox> old = parseBounds(existing.value(QStringLiteral("bounds")))) {
        bounds.west = std::min(bounds.west, old->west);
        bounds.south = std::min(bounds.south, old->south);
        bounds.east = std::max(bounds.east, old->east);
        bounds.north = std::max(bounds.north, old->north);
    }
    // The fallbacks are neutral, since a valid zoom is at most maxTileZoom and at least 0. Stored
    // 5 to 9 with exported 7 to 12 gives 5 to 12.
    const int minZoom =
        std::min(exported.zooms.min, zoomValue(existing, QStringLiteral("minzoom")).value_or(maxTileZoom));
    const int maxZoom =
        std::max(exported.zooms.max, zoomValue(existing, QStringLiteral("maxzoom")).value_or(0));
    rows.insert(QStringLiteral("bounds"), boundsText(bounds));
    rows.insert(QStringLiteral("minzoom"), QString::number(minZoom));
    rows.insert(QStringLiteral("maxzoom"), QString::number(maxZoom));
    // The middle of the bounds at the lowest zoom, where all of them are in view.
    rows.insert(QStringLiteral("center"), QStringLiteral("%1,%2,%3")
                                              .arg(degreesText((bounds.west + bounds.east) / 2),
                                                   degreesText((bounds.south + bounds.north) / 2))
                                              .arg(minZoom));
    return rows;
}

TilePackage::TilePackage(const QString& file, const QString& format) : m_file(file), m_format(format)
{
    const QFileInfo info(file);
    // exists() follows links and is false for a dangling one. With isSymLink() such a link takes
    // the path for existing files, where the header check refuses it, and is not replaced by a new
    // package.
    m_update = info.exists() || info.isSymLink();
    try {
        if (m_update)
            openExisting();
        else
            openNew();
    } catch (...) {
        // The destructor does not run when the constructor throws, so the cleanup is done here
        // before the error goes on.
        closeDatabase();
        closeWriteback();
        if (!m_temporaryFile.isEmpty())
            QFile::remove(m_temporaryFile);
        throw;
    }
}

TilePackage::~TilePackage()
{
    // Only an update is rolled back; a new file runs without a journal and is simply deleted
    // below. After a failed commit() m_db may already be null.
    if (!m_committed && m_db && m_update)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    closeDatabase();
    closeWriteback();
    if (!m_committed && !m_temporaryFile.isEmpty())
        QFile::remove(m_temporaryFile);
}

void TilePackage::closeDatabase()
{
    // SQLite refuses to close a connection with an unfinalized statement, so the insert goes
    // first. The null pointers make a second call harmless, as when the destructor follows
    // commit().
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
}

void TilePackage::closeWriteback()
{
    if (m_writeback >= 0)
        ::close(m_writeback);
    m_writeback = -1;
}

// Throws in each case. It reads the connection's latest error, so it has to be called before
// another SQLite call replaces that. A full disk gets its own message.
void TilePackage::fail(const QString& what)
{
    const int code = m_db ? sqlite3_errcode(m_db) : SQLITE_ERROR;
    if (code == SQLITE_FULL)
        throw PackageError(QStringLiteral("%1: der Datenträger ist voll").arg(what));
    const QString detail = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("SQLite");
    throw PackageError(QStringLiteral("%1: %2").arg(what, detail));
}

void TilePackage::execute(const char* sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("%1 ist nicht schreibbar").arg(m_file));
}

void TilePackage::openNew()
{
    // A short name beside the package: it renames into place on the same file system.
    const qsizetype slash = m_file.lastIndexOf(u'/');
    // Without a slash lastIndexOf() gives -1 and left(0) is empty, so the file lands in the
    // current folder; "out/a.mbtiles" gives "out/.orv-export-" plus six random characters.
    QTemporaryFile temporary(m_file.left(slash + 1) + QStringLiteral(".orv-export-XXXXXX"));
    temporary.setAutoRemove(false);
    if (!temporary.open())
        throw PackageError(
            QStringLiteral("%1 kann nicht angelegt werden: %2").arg(m_file, temporary.errorString()));
    m_temporaryFile = temporary.fileName();
    // QTemporaryFile creates its file for the owner alone, and the rename keeps the permissions,
    // so others get their read access here.
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                             QFileDevice::ReadOther);
    temporary.close();
    // Kept open until the database is closed: closing a descriptor of the file would drop SQLite's
    // locks on it.
    m_writeback = ::open(QFile::encodeName(m_temporaryFile).constData(), O_RDWR | O_CLOEXEC);
    if (sqlite3_open_v2(QFile::encodeName(m_temporaryFile).constData(), &m_db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
        fail(QStringLiteral("%1 kann nicht angelegt werden").arg(m_file));
    // Large pages: a tile takes fewer pages and the file fewer writes.
    execute("PRAGMA page_size = 65536");
    // Nobody else sees this file before its rename, and a failed export removes it: no journal and
    // no sync until the end.
    execute("PRAGMA journal_mode = OFF");
    execute("PRAGMA synchronous = OFF");
    execute("PRAGMA locking_mode = EXCLUSIVE");
    execute(QByteArray("PRAGMA cache_size = -" + QByteArray::number(cacheKibibytes)).constData());
    execute(QByteArray("PRAGMA application_id = " + QByteArray::number(mbtilesApplicationId)).constData());
    execute("BEGIN");
    execute("CREATE TABLE metadata (name TEXT, value TEXT)");
    execute("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)");
    // The index comes before the tiles: an export of the same tile twice (never from one tree) replaces.
    execute("CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)");
    if (sqlite3_prepare_v2(m_db,
                           "INSERT OR REPLACE INTO tiles (zoom_level, tile_column, tile_row, tile_data) "
                           "VALUES (?1, ?2, ?3, ?4)",
                           -1, &m_insert, nullptr) != SQLITE_OK)
        fail(QStringLiteral("%1 kann nicht angelegt werden").arg(m_file));
}

void TilePackage::throwAndClose(const QString& reason)
{
    closeDatabase(); // rolls back the read transaction; nothing was written
    throw PackageError(reason);
}

void TilePackage::refuseForeign(const QString& reason)
{
    closeDatabase(); // rolls back the read transaction; nothing was written
    throw PackageError(
        QStringLiteral("%1 ist kein MBTiles-Paket (%2) und bleibt unverändert").arg(m_file, reason));
}

// Checks the package and prepares it for the update in one write transaction. A refusal after
// BEGIN closes the connection, which also undoes a metadata table or an index added on the way.
void TilePackage::openExisting()
{
    if (!startsLikeSqlite(m_file))
        throw PackageError(
            QStringLiteral("%1 ist kein MBTiles-Paket (keine SQLite-Datenbank) und bleibt unverändert")
                .arg(m_file));
    if (sqlite3_open_v2(QFile::encodeName(m_file).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        fail(QStringLiteral("%1 kann nicht geöffnet werden").arg(m_file));
    sqlite3_busy_timeout(m_db, 10000);
    // A kill leaves the rollback journal (or the WAL) behind, and the next opening undoes the
    // unfinished transaction; each commit reaches the disk before it counts.
    execute("PRAGMA synchronous = FULL");
    execute(QByteArray("PRAGMA cache_size = -" + QByteArray::number(cacheKibibytes)).constData());
    // IMMEDIATE takes the write lock now, waiting up to 10 seconds for another writer, so that no
    // other connection can change the package between the checks below and the commit.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        refuseForeign(QString::fromUtf8(sqlite3_errmsg(m_db)));

    sqlite3_stmt* query = nullptr;
    // Gives the first column of the first row, or nullopt when the statement fails or has no row.
    // The text is copied before sqlite3_finalize() frees it.
    const auto single = [&](const char* sql, const QString& argument = {}) -> std::optional<QString> {
        if (sqlite3_prepare_v2(m_db, sql, -1, &query, nullptr) != SQLITE_OK)
            return std::nullopt;
        const QByteArray bound = argument.toUtf8();
        if (!argument.isNull())
            sqlite3_bind_text(query, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
        std::optional<QString> value;
        if (sqlite3_step(query) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
        sqlite3_finalize(query);
        return value;
    };
    const std::optional<QString> applicationId = single("PRAGMA application_id");
    if (!applicationId) // the first read of the file: here a broken database shows
        refuseForeign(QString::fromUtf8(sqlite3_errmsg(m_db)));
    // 0 is what SQLite reports for a file that was never marked; such a package is accepted and
    // gets the id at the end.
    if (applicationId->toInt() != 0 && applicationId->toInt() != mbtilesApplicationId)
        refuseForeign(QStringLiteral("eine andere Anwendung"));
    const char* typeOf = "SELECT type FROM sqlite_master WHERE name = ?1";
    // A missing entry is nullopt and a view has the type "view", so both fail this comparison; the
    // tiles have to go into a real table.
    if (single(typeOf, QStringLiteral("tiles")) != QStringLiteral("table"))
        refuseForeign(QStringLiteral("keine Tabelle tiles"));
    const std::optional<QString> metadataType = single(typeOf, QStringLiteral("metadata"));
    if (metadataType && metadataType != QStringLiteral("table"))
        refuseForeign(QStringLiteral("metadata ist keine Tabelle"));
    if (!metadataType)
        execute("CREATE TABLE metadata (name TEXT, value TEXT)");
    QString format = readMetadata().value(QStringLiteral("format")).trimmed().toLower();
    if (format == u"jpeg")
        format = QStringLiteral("jpg");
    // An absent format counts as png, so a package without one takes png tiles and refuses jpg. A
    // stored "JPEG" has become "jpg" above and matches an export of jpg.
    if (format.isEmpty() ? m_format != u"png" : format != m_format) {
        if (m_format == u"png") // the tree's own format: the package is another program's
            refuseForeign(QStringLiteral("Kacheln im Format %1").arg(format));
        throwAndClose(QStringLiteral("%1 hält Kacheln im Format %2, nicht %3, und bleibt unverändert")
                          .arg(m_file, format.isEmpty() ? QStringLiteral("png") : format, m_format));
    }
    ensureTileIndex();
    if (sqlite3_prepare_v2(m_db,
                           "INSERT OR REPLACE INTO tiles (zoom_level, tile_column, tile_row, tile_data) "
                           "VALUES (?1, ?2, ?3, ?4)",
                           -1, &m_insert, nullptr) != SQLITE_OK)
        refuseForeign(QString::fromUtf8(sqlite3_errmsg(m_db)));
    if (applicationId->toInt() == 0)
        execute(
            QByteArray("PRAGMA application_id = " + QByteArray::number(mbtilesApplicationId)).constData());
}

// The column names of an index are sorted before the comparison, so a unique index on the same
// three columns counts in whatever order they were declared. One with a further column does not,
// as it would let a tile occur twice.
void TilePackage::ensureTileIndex()
{
    // Replacing a tile needs the unique index MBTiles asks for; a package without one gets it, unless
    // it holds a tile twice.
    const char* sql = "SELECT count(*) FROM pragma_index_list('tiles') AS i WHERE i.\"unique\" AND "
                      "(SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(i.name) "
                      "ORDER BY name)) = 'tile_column,tile_row,zoom_level'";
    sqlite3_stmt* query = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(m_db, sql, -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW)
        found = sqlite3_column_int(query, 0) > 0;
    sqlite3_finalize(query);
    // Creating the index fails when two rows share zoom, column and row. Without a unique index
    // INSERT OR REPLACE would add a second row instead of replacing the first.
    if (!found &&
        sqlite3_exec(m_db,
                     "CREATE UNIQUE INDEX orvanto_tile_index ON tiles (zoom_level, tile_column, tile_row)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        refuseForeign(QStringLiteral("Kacheln ohne eindeutigen Platz"));
}

// When a name occurs twice the row read last wins, a NULL name is left out and a NULL value
// becomes an empty string. A read error refuses the package, so no half-read map is merged.
QMap<QString, QString> TilePackage::readMetadata()
{
    QMap<QString, QString> rows;
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT name, value FROM metadata", -1, &query, nullptr) != SQLITE_OK)
        refuseForeign(QStringLiteral("metadata ohne Spalten name und value"));
    int step;
    while ((step = sqlite3_step(query)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(query, 1));
        if (name)
            rows.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    }
    sqlite3_finalize(query);
    if (step != SQLITE_DONE)
        refuseForeign(QString::fromUtf8(sqlite3_errmsg(m_db)));
    return rows;
}

void TilePackage::addTile(int zoom, quint32 x, quint32 y, QByteArrayView png)
{
    // y counts from the north, the stored row from the south: at zoom 3, y 2 becomes 8 - 1 - 2 =
    // 5. y must be below 2^zoom, or the unsigned subtraction wraps.
    const qint64 rowFromSouth = qint64((quint64(1) << zoom) - 1 - y);
    sqlite3_bind_int(m_insert, 1, zoom);
    sqlite3_bind_int64(m_insert, 2, qint64(x));
    sqlite3_bind_int64(m_insert, 3, rowFromSouth);
    sqlite3_bind_blob64(m_insert, 4, png.data(), sqlite3_uint64(png.size()), SQLITE_STATIC);
    const int step = sqlite3_step(m_insert);
    sqlite3_reset(m_insert);
    if (step != SQLITE_DONE)
        fail(QStringLiteral("Kachel %1/%2/%3 nicht in %4 geschrieben").arg(zoom).arg(x).arg(y).arg(m_file));
    // The disk writes a new package while the next tiles are read, so the sync at the end has little
    // left to wait for.
    m_unsentBytes += png.size();
    // The call only starts the writing and its result is ignored, as the fsync in commit()
    // decides. With tiles of 20 KiB it runs at each 820th tile. Only openNew() opens m_writeback,
    // so updates skip this.
    if (m_writeback >= 0 && m_unsentBytes >= writebackBytes) {
        ::sync_file_range(m_writeback, 0, 0, SYNC_FILE_RANGE_WRITE);
        m_unsentBytes = 0;
    }
}

// Deletes each name before inserting it, since the table need not keep names unique; this also
// clears duplicates. It runs in the open transaction, so a failure halfway is discarded together
// with the tiles.
void TilePackage::writeMetadata(const QMap<QString, QString>& rows)
{
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* insert = nullptr;
    const bool prepared =
        sqlite3_prepare_v2(m_db, "DELETE FROM metadata WHERE name = ?1", -1, &remove, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db, "INSERT INTO metadata (name, value) VALUES (?1, ?2)", -1, &insert,
                           nullptr) == SQLITE_OK;
    bool written = prepared;
    for (auto row = rows.begin(); written && row != rows.end(); ++row) {
        const QByteArray name = row.key().toUtf8();
        const QByteArray value = row.value().toUtf8();
        sqlite3_bind_text(remove, 1, name.constData(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 1, name.constData(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, value.constData(), int(value.size()), SQLITE_STATIC);
        written = sqlite3_step(remove) == SQLITE_DONE && sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(remove);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(remove);
    sqlite3_finalize(insert);
    if (!written)
        fail(QStringLiteral("Metadaten nicht in %1 geschrieben").arg(m_file));
}

// The metadata goes into the same transaction as the tiles, so neither is stored without the
// other. The insert statement is gone afterwards: no addTile() may follow.
void TilePackage::commit(const ExportedMetadata& metadata)
{
    writeMetadata(metadataAfterExport(readMetadata(), metadata));
    execute("COMMIT");
    // Closed before the fsync, so that SQLite has written all it will and holds no more locks that
    // closing m_writeback could drop.
    closeDatabase();
    if (!m_update) {
        // The data is on the disk before the name: after a power cut the package is whole or absent.
        if (m_writeback < 0 || ::fsync(m_writeback) != 0)
            throw PackageError(QStringLiteral("%1 nicht auf den Datenträger geschrieben").arg(m_file));
        // No replace: a file that appeared at the name meanwhile is left alone.
        if (::renameat2(AT_FDCWD, QFile::encodeName(m_temporaryFile).constData(), AT_FDCWD,
                        QFile::encodeName(m_file).constData(), RENAME_NOREPLACE) != 0) {
            const int error = errno;
            if (error == EEXIST)
                throw PackageError(
                    QStringLiteral("%1 ist inzwischen entstanden und bleibt unverändert").arg(m_file));
            // EINVAL is what renameat2 reports on a file system that does not support
            // RENAME_NOREPLACE; only then is the plain rename tried.
            if (error != EINVAL || ::rename(QFile::encodeName(m_temporaryFile).constData(),
                                            QFile::encodeName(m_file).constData()) != 0)
                throw PackageError(QStringLiteral("%1 kann nicht angelegt werden").arg(m_file));
        }
        closeWriteback();
    }
    // Set after the last step that can throw; until then the destructor still deletes the
    // temporary file.
    m_committed = true;
}
