#include "storage/kxsqlitedbmanager.h"

#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "kxschemaupgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#include <sys/stat.h>

namespace {
QBasicMutex instanceMutex;
std::unique_ptr<KxSQLLiteDBManager>& theManager()
{
    static std::unique_ptr<KxSQLLiteDBManager> manager;
    return manager;
}

void releaseManager()
{
    QMutexLocker lock(&instanceMutex);
    theManager().reset();
}

// The account folder holds the user's lessons and evaluations: nobody else may list or read it.
bool makePrivateFolder(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists()) {
        QDir().mkpath(QFileInfo(QDir::cleanPath(folder)).path());
        ::mkdir(QFile::encodeName(QDir::cleanPath(folder)).constData(), 0700);
    }
    if (!dir.exists())
        return false;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

// Gives a database copied from an older template the tables added since (a no-op, without a write,
// for a database that has them). A statement that fails (a read-only file, say) is passed over: the
// statements on a missing table fail on their own, as they would without this step.
void upgradeSchema(KxSQLLiteDBOperater& connection)
{
    QStringList lines = QString::fromUtf8(kSchemaUpgradeSql).split(QLatin1Char('\n'));
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                    [](const QString& line) { return line.trimmed().startsWith(QLatin1String("--")); }),
        lines.end());
    const QStringList statements = lines.join(QLatin1Char('\n')).split(QLatin1Char(';'));
    for (const QString& statement : statements) {
        if (!statement.trimmed().isEmpty())
            connection.Run(statement.trimmed());
    }
}
} // namespace

KxSQLLiteDBManager* KxSQLLiteDBManager::instance()
{
    QMutexLocker lock(&instanceMutex);
    std::unique_ptr<KxSQLLiteDBManager>& manager = theManager();
    if (!manager) {
        manager.reset(new KxSQLLiteDBManager);
        if (QCoreApplication::instance())
            qAddPostRoutine(releaseManager);
    }
    return manager.get();
}

KxSQLLiteDBManager::~KxSQLLiteDBManager() = default;

QString KxSQLLiteDBManager::accountFolder(int accountId)
{
    return KxDirHelper::dataDir() + QStringLiteral("/database/") + QString::number(accountId)
        + QLatin1Char('/');
}

QString KxSQLLiteDBManager::databaseFileName()
{
    return QStringLiteral("qkuser_") + QStringLiteral("2.0") + QStringLiteral(".db");
}

QString KxSQLLiteDBManager::templatePath()
{
    return KxDirHelper::applicationDir() + QStringLiteral("/database/") + QStringLiteral("qkuser.db");
}

KxSQLLiteDBOperater* KxSQLLiteDBManager::GetUserDB(int accountId)
{
    QMutexLocker lock(&m_mutex);
    const auto known = m_connections.find(accountId);
    if (known != m_connections.end())
        return known->second.get();

    const QString folder = accountFolder(accountId);
    if (!makePrivateFolder(folder))
        return nullptr;
    const QString file = folder + databaseFileName();
    if (!QFileInfo::exists(file)) {
        const QString source = templatePath();
        if (!QFileInfo::exists(source) || !QFile::copy(source, file))
            return nullptr;
        // A template installed read-only must not make the account's database read-only.
        QFile::setPermissions(file, QFile::permissions(file) | QFile::ReadOwner | QFile::WriteOwner);
    }
    auto connection = std::make_unique<KxSQLLiteDBOperater>();
    if (connection->Open(file))
        upgradeSchema(*connection);
    KxSQLLiteDBOperater* handle = connection.get();
    m_connections.emplace(accountId, std::move(connection));
    return handle;
}

void KxSQLLiteDBManager::Log2(const QString& text)
{
    logLine("KxSQLLiteDBManager::Log2", text);
}
