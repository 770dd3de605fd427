/*
 * Keeps each uploaded file as one row of facts in cloudsim_files and its bytes as numbered pieces
 * in cloudsim_file_pieces. prepare() has to succeed first, since the other methods rely on the
 * tables it creates or upgrades. Both add() overloads end in addPieces() inside one transaction,
 * so a file is stored with its pieces or not at all. A download calls find() once for an Entry,
 * then read() with growing offsets, each of which maps to one piece.
 */
#include "platform/cloudsim/filestore.h"

#include <QBuffer>
#include <QDateTime>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <climits>

namespace cloudsim {
namespace {
    // The id, size, creation time and a name of up to a request head's length.
    constexpr qint64 kRowReserveBytes = 128 * 1024;
} // namespace

FileStore::FileStore(const QSqlDatabase& database)
    : m_database(database)
{
}

// Can run on every start: tables and trigger are created only when missing, and the owner column
// is probed with a select that fetches no rows.
bool FileStore::prepare()
{
    // SQLite's limit on a value and on a row, one billion bytes unless it was built with another.
    qint64 maxLength = 1000 * 1000 * 1000;
    QSqlQuery query(m_database);
    if (query.exec(QStringLiteral("PRAGMA compile_options"))) {
        while (query.next()) {
            const QString option = query.value(0).toString();
            if (option.startsWith(QLatin1String("MAX_LENGTH=")))
                maxLength = option.mid(int(qstrlen("MAX_LENGTH="))).toLongLong();
        }
    }
    // With the default limit this gives 1,000,000,000 - 131,072 = 999,868,928. The INT_MAX cap
    // keeps a content's size within an int, and a limit below the reserve gives 0, not a negative
    // number.
    m_maxContentBytes = qMax(qint64(0), qMin(maxLength, qint64(INT_MAX)) - kRowReserveBytes);
    if (!query.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS cloudsim_files ("
            "id TEXT PRIMARY KEY, name TEXT NOT NULL, size INTEGER NOT NULL, "
            "content BLOB NOT NULL, created TEXT NOT NULL, owner INTEGER NOT NULL DEFAULT 0)")))
        return false;
    // A store made before files had owners: its files belong to no account.
    if (!query.exec(QStringLiteral("SELECT owner FROM cloudsim_files LIMIT 0"))
        && !query.exec(
            QStringLiteral("ALTER TABLE cloudsim_files ADD COLUMN owner INTEGER NOT NULL DEFAULT 0")))
        return false;
    // A file's pieces go with it, however its row is deleted.
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS cloudsim_file_pieces (id TEXT NOT NULL, "
                                   "piece INTEGER NOT NULL, bytes BLOB NOT NULL, PRIMARY KEY (id, piece))"))
        || !query.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS cloudsim_file_pieces_go AFTER DELETE ON "
                                      "cloudsim_files BEGIN DELETE FROM cloudsim_file_pieces WHERE id = "
                                      "old.id; END")))
        return false;
    // Comes last because the move writes to the pieces table created above.
    return movePieces();
}

// A moved file's content is left empty, so the select skips it next time: after a failure, a later
// prepare() goes on with the files that remain.
bool FileStore::movePieces()
{
    // Files of a store made before pieces, one at a time; each is moved whole or not at all.
    QSqlQuery select(m_database);
    QStringList ids;
    if (!select.exec(QStringLiteral("SELECT id FROM cloudsim_files WHERE length(content) > 0")))
        return false;
    while (select.next())
        ids << select.value(0).toString();
    // Ends the read before the loop starts writing to the same table.
    select.finish();
    for (const QString& id : qAsConst(ids)) {
        QSqlQuery query(m_database);
        query.prepare(QStringLiteral("SELECT content FROM cloudsim_files WHERE id = ?"));
        query.addBindValue(id);
        if (!query.exec() || !query.next())
            return false;
        const QByteArray content = query.value(0).toByteArray();
        query.finish();
        if (!m_database.transaction())
            return false;
        query.prepare(QStringLiteral("UPDATE cloudsim_files SET content = X'' WHERE id = ?"));
        query.addBindValue(id);
        QBuffer buffer;
        buffer.setData(content);
        buffer.open(QIODevice::ReadOnly);
        if (!query.exec() || !addPieces(id, buffer, content.size())) {
            m_database.rollback();
            return false;
        }
        if (!m_database.commit())
            return false;
    }
    return true;
}

// Runs inside the caller's transaction, and the caller rolls back on false. A size of 600,000
// gives pieces 0 and 1 of 262,144 bytes and piece 2 of 75,712; a size of 0 gives none and
// succeeds.
bool FileStore::addPieces(const QString& id, QIODevice& content, qint64 size)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("INSERT INTO cloudsim_file_pieces (id, piece, bytes) VALUES (?, ?, ?)"));
    for (qint64 at = 0, piece = 0; at < size; at += kPieceBytes, ++piece) {
        const QByteArray bytes = content.read(qMin(kPieceBytes, size - at));
        // A short read is a failure: read() finds a byte by dividing its offset, so every piece
        // but the last must be full.
        if (bytes.size() != qMin(kPieceBytes, size - at))
            return false;
        query.bindValue(0, id);
        query.bindValue(1, piece);
        query.bindValue(2, bytes);
        if (!query.exec())
            return false;
    }
    return true;
}

QString FileStore::add(const QString& name, const QByteArray& content, int owner)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    return add(name, buffer, content.size(), owner);
}

QString FileStore::add(const QString& name, QIODevice& content, qint64 size, int owner)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!m_database.transaction())
        return QString();
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("INSERT INTO cloudsim_files (id, name, size, content, created, owner) "
                                 "VALUES (?, ?, ?, X'', ?, ?)"));
    query.addBindValue(id);
    query.addBindValue(name);
    query.addBindValue(size);
    query.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    query.addBindValue(owner);
    // The rollback also covers a failed commit, which can leave the transaction open.
    if (!query.exec() || !addPieces(id, content, size) || !m_database.commit()) {
        m_database.rollback();
        return QString();
    }
    return id;
}

// An owner without files gives 0, and so does a failed query.
qint64 FileStore::bytesOf(int owner) const
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT COALESCE(SUM(size), 0) FROM cloudsim_files WHERE owner = ?"));
    query.addBindValue(owner);
    return query.exec() && query.next() ? query.value(0).toLongLong() : 0;
}

bool FileStore::find(const QString& id, Entry* entry) const
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT id, size, name, owner FROM cloudsim_files WHERE id = ?"));
    // Ids are stored in lower case and SQLite compares text by case, so an upper-case id is found
    // too.
    query.addBindValue(id.toLower());
    if (!query.exec() || !query.next())
        return false;
    entry->id = query.value(0).toString();
    entry->size = query.value(1).toLongLong();
    entry->name = query.value(2).toString();
    entry->owner = query.value(3).toInt();
    return true;
}

// Offset 300,000 falls in piece 1 at byte 37,856, so at most 224,288 bytes come back, whatever
// maxBytes is; the caller moves on by the size returned.
QByteArray FileStore::read(const Entry& entry, qint64 offset, qint64 maxBytes) const
{
    if (offset < 0 || offset >= entry.size || maxBytes <= 0)
        return QByteArray();
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT bytes FROM cloudsim_file_pieces WHERE id = ? AND piece = ?"));
    query.addBindValue(entry.id);
    query.addBindValue(offset / kPieceBytes);
    if (!query.exec() || !query.next())
        return QByteArray();
    return query.value(0).toByteArray().mid(int(offset % kPieceBytes), int(qMin(maxBytes, qint64(INT_MAX))));
}

} // namespace cloudsim
