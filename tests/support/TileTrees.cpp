#include "support/TileTrees.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <sqlite3.h>

namespace {

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString singleValue(sqlite3* db, const char* sql)
{
    sqlite3_stmt* query = nullptr;
    QString value;
    if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    sqlite3_finalize(query);
    return value;
}

} // namespace

QByteArray solidTile(QColor colour, int size)
{
    QImage image(size, size, colour.alpha() < 255 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(colour);
    return pngOf(image);
}

QByteArray noiseTile(quint32 seed, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    QRandomGenerator generator(seed);
    for (int y = 0; y < size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size; ++x)
            line[x] = 0xff000000u | (generator.generate() & 0xffffffu);
    }
    return pngOf(image);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeTreeTile(const QString& root, int zoom, quint32 x, quint32 y, const QByteArray& bytes)
{
    const QString folder = QStringLiteral("%1/%2/%3").arg(root).arg(zoom).arg(x);
    QDir().mkpath(folder);
    QFile file(QStringLiteral("%1/%2.png").arg(folder).arg(y));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
}

PackageReader::PackageReader(const QString& file)
{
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
    const bool done = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}
