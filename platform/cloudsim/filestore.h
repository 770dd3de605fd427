#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSqlDatabase>
#include <QString>

namespace cloudsim {

// The emulator's file store for the transfer library: uploaded files by id with the account that
// uploaded them, in the table cloudsim_files of the emulator's database, and their bytes in pieces
// of kPieceBytes in the table cloudsim_file_pieces, so that a download reads one piece at a time
// (a store made before keeps a file's bytes in cloudsim_files.content; prepare() moves them).
class FileStore {
public:
    explicit FileStore(const QSqlDatabase& database);

    static constexpr qint64 kPieceBytes = 256 * 1024;

    // Creates the table when missing; false when the database cannot be used.
    bool prepare();
    // The largest content add() takes: SQLite's length limit for one value, less room for the
    // row's other columns (the name comes from a request head, so it is short), as when a file
    // was one row.
    qint64 maxContentBytes() const { return m_maxContentBytes; }
    // Stores the bytes of the owner's account under a new id (lower-case GUID text without braces);
    // empty on failure.
    QString add(const QString& name, const QByteArray& content, int owner);
    // Same for size bytes read from content (at its start) piece by piece: the file is never held
    // whole. Empty when content gives fewer bytes.
    QString add(const QString& name, QIODevice& content, qint64 size, int owner);
    // The bytes of the owner's stored files.
    qint64 bytesOf(int owner) const;
    // A stored file as a download reads it: in pieces, never whole.
    struct Entry {
        QString id;
        qint64 size = 0;
        QString name;
        int owner = 0;
    };
    // The file with that id; false when there is none.
    bool find(const QString& id, Entry* entry) const;
    // At most maxBytes of the file's bytes from offset on, never past the piece that holds offset;
    // empty when the file is gone or the store fails. No read stays open between calls, so none
    // keeps a writer of the store waiting.
    QByteArray read(const Entry& entry, qint64 offset, qint64 maxBytes) const;

private:
    bool addPieces(const QString& id, QIODevice& content, qint64 size);
    bool movePieces();

    QSqlDatabase m_database;
    qint64 m_maxContentBytes = 0;
};

} // namespace cloudsim
