#pragma once

#include "core/geo/TileArea.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <exception>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// The application_id of MBTiles packages ("MPBX").
constexpr int mbtilesApplicationId = 0x4d504258;

// Why a package was refused or could not be written, in German.
class PackageError final : public std::exception {
public:
    explicit PackageError(QString reason) : m_reason(std::move(reason)), m_what(m_reason.toUtf8()) {}
    QString reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_reason;
    QByteArray m_what;
};

// What an export tells the package about itself. Empty texts were not given.
struct ExportedMetadata {
    QString name; // the package's name when it has none yet
    QString givenName, attribution, description;
    GeoBox bounds;                          // outer edges of the exported tiles
    ZoomRange zooms;                        // their lowest and highest zoom
    QString format = QStringLiteral("png"); // of the tiles: png, jpg or webp
};

// The metadata rows a package gets: format, type and version when it has none, name, attribution and
// description when given (a new package named after its folder), bounds and zoom levels widened to
// take in the exported tiles, the center taken from them.
QMap<QString, QString> metadataAfterExport(const QMap<QString, QString>& existing,
                                           const ExportedMetadata& exported);

// Why an update must not go into a package named storedName: it holds another map type's tiles when
// its name is not the one the export gives (wantedName: --name or the folder's name). Empty when the
// names agree, the package has no name, or updateOther allows it.
QString otherPackageProblem(const QString& file, const QString& storedName, const QString& wantedName,
                            bool updateOther);

// "W,S,E,N" of an MBTiles bounds value; nullopt when it is no such value.
std::optional<GeoBox> parseBounds(const QString& text);

// An MBTiles package being written, tiles copied in as they are. A new package is written under a
// temporary name beside its file and takes the file's name at commit(); an existing one is changed in
// one transaction. Destroyed before commit(), the temporary file is removed, or the existing package
// rolled back as it was.
class TilePackage final {
    Q_DISABLE_COPY_MOVE(TilePackage)

public:
    // Opens an existing package to update it, or starts a new one when nothing is at file. Throws
    // PackageError for a file that is not an MBTiles package of tiles in format (png, jpg, webp; a
    // package without a format counts as png), leaving it untouched.
    explicit TilePackage(const QString& file, const QString& format = QStringLiteral("png"));
    ~TilePackage();

    bool isUpdate() const { return m_update; }
    // The metadata rows the package holds (none for a new one).
    QMap<QString, QString> metadata();
    // Adds the tile, or replaces the one at its place; y counts from the north as in the tree.
    void addTile(int zoom, quint32 x, quint32 y, QByteArrayView png);
    // Writes the metadata and makes the package whole under its name.
    void commit(const ExportedMetadata& metadata);

private:
    void openNew();
    void openExisting();
    [[noreturn]] void refuseForeign(const QString& reason);
    [[noreturn]] void throwAndClose(const QString& reason);
    void execute(const char* sql);
    QMap<QString, QString> readMetadata();
    void ensureTileIndex();
    void writeMetadata(const QMap<QString, QString>& rows);
    void closeDatabase();
    void closeWriteback();
    [[noreturn]] void fail(const QString& what);

    QString m_file;
    QString m_format;
    QString m_temporaryFile; // new packages only
    bool m_update = false;
    bool m_committed = false;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    int m_writeback = -1; // a new package's file, to send its pages to the disk early
    qint64 m_unsentBytes = 0;
};
