#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

namespace cloudsim {

// The emulator's file store for the transfer library: uploaded files by id with the account that
// uploaded them, in the table cloudsim_files of the emulator's database.
class FileStore {
public:
    explicit FileStore(const QSqlDatabase& database);

    // Creates the table when missing; false when the database cannot be used.
    bool prepare();
    // The largest content add() can store: SQLite's length limit for one row, less room for the
    // row's other columns (the name comes from a request head, so it is short).
    qint64 maxContentBytes() const { return m_maxContentBytes; }
    // Stores the bytes of the owner's account under a new id (lower-case GUID text without braces);
    // empty on failure.
    QString add(const QString& name, const QByteArray& content, int owner);
    // The bytes, name and owner of the file with that id; false when there is none.
    bool find(const QString& id, QByteArray* content, QString* name, int* owner) const;

private:
    QSqlDatabase m_database;
    qint64 m_maxContentBytes = 0;
};

} // namespace cloudsim
