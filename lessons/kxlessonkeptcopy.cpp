#include "lessons/kxlessonkeptcopy.h"

#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "lessons/kxmaterialconfig.h"
#include "storage/kxsqltransaction.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>

namespace {
const char* const kTag = "KxLessonKeptCopy::move";

// The note of a folder's move that has not happened yet: Id the new lesson, Sent "from\nto".
const QString kMoving = QStringLiteral("moving");

// The lesson's fields in a record row's material configuration carry its name: the kept copy's.
QByteArray renamedSpec(const QVariant& spec, const QString& newName)
{
    QJsonObject config = QJsonDocument::fromJson(spec.toByteArray()).object();
    if (config.isEmpty())
        return spec.toByteArray();
    QJsonObject details = config.value(KxMaterialConfig::courseDetailsKey).toObject();
    if (!details.isEmpty()) {
        if (details.contains(QStringLiteral("courseName")))
            details.insert(QStringLiteral("courseName"), newName);
        config.insert(KxMaterialConfig::courseDetailsKey, details);
    }
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}
} // namespace

QUuid KxLessonKeptCopy::move(
    QSqlQuery& query, const QUuid& lessonId, const QString& newName, const QSet<int>& creators)
{
    const QUuid newId = QUuid::createUuid();
    // courseDir makes the folder it names: the new one is named by hand, beside the old one, and
    // only its parent is made, so that the rename has a place to go to.
    const QString from = QDir::cleanPath(KxDirHelper::courseDir(lessonId));
    const QFileInfo old(from);
    const QString parent = KxDirHelper::resDir() + newId.toString();
    const QString to = parent + QLatin1Char('/') + old.fileName();
    const bool hasFolder = old.isDir();
    if (hasFolder && (!QDir().mkpath(parent) || QFileInfo::exists(to))) {
        logLine(kTag, QStringLiteral("课程文件夹无法改名, 课程保持原样: %1").arg(from));
        return QUuid();
    }

    // The rows move first, with a note of the folder's move in the same transaction; the folder
    // follows once they are committed, and the note goes after it. A kill between the two leaves
    // the note, by which finishPending moves the folder at the next start: the rows never name a
    // lesson whose work sits under another id for good.
    KxSqlTransaction transaction(query);
    if (!transaction.isOpen())
        return QUuid();
    query.prepare(QStringLiteral(
        "UPDATE KxCourse SET Id = :NewId, Name = :Name, NeedUpload = 1, OnlyInHere = 1 WHERE Id = :Id"));
    query.bindValue(QStringLiteral(":NewId"), newId.toString());
    query.bindValue(QStringLiteral(":Name"), newName);
    query.bindValue(QStringLiteral(":Id"), lessonId.toString());
    if (!query.exec() || query.numRowsAffected() != 1)
        return QUuid();
    for (const int creator : creators) {
        query.prepare(
            QStringLiteral("SELECT rowid, MaterialContentSpec FROM KxCourseRecord WHERE CourseGuid = "
                           ":CourseGuid AND CreatorId = :CreatorId"));
        query.bindValue(QStringLiteral(":CourseGuid"), lessonId.toString());
        query.bindValue(QStringLiteral(":CreatorId"), creator);
        if (!query.exec())
            return QUuid();
        QList<QPair<qint64, QByteArray>> rows;
        while (query.next())
            rows.append({ query.value(0).toLongLong(), renamedSpec(query.value(1), newName) });
        query.finish();
        for (const auto& row : rows) {
            query.prepare(
                QStringLiteral("UPDATE KxCourseRecord SET CourseGuid = :CourseGuid, RecordId = NULL, "
                               "MaterialFileGuid = NULL, "
                               "RecordFileGuid = NULL, MaterialContentSpec = :Spec WHERE rowid = :Row"));
            query.bindValue(QStringLiteral(":CourseGuid"), newId.toString());
            query.bindValue(QStringLiteral(":Spec"), row.second);
            query.bindValue(QStringLiteral(":Row"), row.first);
            if (!query.exec())
                return QUuid();
        }
    }
    query.prepare(QStringLiteral("DELETE FROM KxCloudBase WHERE Id = :Id"));
    query.bindValue(QStringLiteral(":Id"), lessonId.toString());
    if (!query.exec())
        return QUuid();
    if (hasFolder) {
        query.prepare(QStringLiteral("INSERT INTO KxCloudBase (Kind, Id, Sent) VALUES (:Kind, :Id, :Sent)"));
        query.bindValue(QStringLiteral(":Kind"), kMoving);
        query.bindValue(QStringLiteral(":Id"), newId.toString());
        query.bindValue(QStringLiteral(":Sent"), (from + QLatin1Char('\n') + to).toUtf8());
        if (!query.exec())
            return QUuid();
    }
    query.finish();
    if (!transaction.commit())
        return QUuid();
    if (hasFolder)
        finishPending(query);
    logLine(kTag,
        QStringLiteral("本机的修改另存为新课程 %1 (%2), 原课程 %3 取云端的版本")
            .arg(newId.toString(), newName, lessonId.toString()));
    return newId;
}

void KxLessonKeptCopy::finishPending(QSqlQuery& query)
{
    query.prepare(QStringLiteral("SELECT Id, Sent FROM KxCloudBase WHERE Kind = :Kind"));
    query.bindValue(QStringLiteral(":Kind"), kMoving);
    if (!query.exec())
        return;
    QList<QPair<QString, QStringList>> moves;
    while (query.next())
        moves.append(
            { query.value(0).toString(), QString::fromUtf8(query.value(1).toByteArray()).split('\n') });
    query.finish();
    for (const auto& move : moves) {
        const QStringList paths = move.second;
        if (paths.size() == 2 && QFileInfo(paths.at(0)).isDir() && !QFileInfo::exists(paths.at(1))
            && !QDir().rename(paths.at(0), paths.at(1))) {
            logLine(kTag, QStringLiteral("课程文件夹无法改名, 稍后再试: %1").arg(paths.at(0)));
            continue;
        }
        query.prepare(QStringLiteral("DELETE FROM KxCloudBase WHERE Kind = :Kind AND Id = :Id"));
        query.bindValue(QStringLiteral(":Kind"), kMoving);
        query.bindValue(QStringLiteral(":Id"), move.first);
        query.exec();
        query.finish();
    }
}
