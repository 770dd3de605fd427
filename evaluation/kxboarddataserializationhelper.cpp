/*
 * Moves an item's board data between the lesson's board data folder and the item's text and list
 * models, leaving the record with a small object that names the file. Writing goes through a
 * KxBoardValues snapshot, either straight to disk or into a list that the caller writes later.
 * Reading checks the reference, then the file, then the JSON, and touches the caller's data only
 * once all three have passed.
 */
#include "evaluation/kxboarddataserializationhelper.h"

#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxboardvalues.h"
#include "evaluation/kxtextmutidatanotesmodel.h"
#include "lessons/kxlessonpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

QJsonObject KXBoardDataSerializationHelper::toJson(const QUuid& courseId, const QUuid& itemId,
    const QString& boardData, KxAVRecordModel* videoRecord, KxAVRecordModel* audioRecord,
    KxTextMutidataNotesModel* textRecord)
{
    const QJsonDocument file(KxBoardValues::of(boardData, videoRecord, audioRecord, textRecord).document());
    // The folder string ends in a separator, as filePath relies on; cleanPath drops it so that the
    // link test looks at the folder entry itself and not at the target behind it.
    const QString folder = KxDirHelper::mutidataDir(courseId);
    // A link may lead anywhere, outside the lesson: nothing is written through it.
    if (QFileInfo(QDir::cleanPath(folder)).isSymLink()
        || !KxDirHelper::saveJson(itemId.toString(), file, folder))
        logWriteFailure();
    return reference(itemId);
}

QJsonObject KXBoardDataSerializationHelper::toNewFile(const QUuid& courseId, const QString& boardData,
    KxAVRecordModel* videoRecord, KxAVRecordModel* audioRecord, KxTextMutidataNotesModel* textRecord,
    QVector<KxBoardFile>* boards)
{
    // A fresh id on each call means a new file name, so files that earlier references name are not
    // overwritten.
    const QUuid id = QUuid::createUuid();
    if (!boards)
        return toJson(courseId, id, boardData, videoRecord, audioRecord, textRecord);
    // The values are copied now, so later edits of the models do not reach this file. The returned
    // reference names a file that does not exist until the caller has written the list.
    boards->append({ id, KxBoardValues::of(boardData, videoRecord, audioRecord, textRecord) });
    return reference(id);
}

void KXBoardDataSerializationHelper::logWriteFailure()
{
    // The tag names toJson also when another writer reports its failure through this method.
    logLine("KXBoardDataSerializationHelper::toJson", QStringLiteral("保存白板笔迹JSON文件失败."));
}

QJsonObject KXBoardDataSerializationHelper::reference(const QUuid& itemId)
{
    return reference(fileName(itemId));
}

QJsonObject KXBoardDataSerializationHelper::reference(const QString& fileName)
{
    return QJsonObject { { QStringLiteral("name"), fileName },
        { QStringLiteral("path"), KxDirHelper::boardFolderName() } };
}

QString KXBoardDataSerializationHelper::nameIn(const QJsonObject& reference)
{
    // The folder must match exactly and the name must be plain; a missing "name" or "path" reads
    // as an empty string and goes through the same test.
    const QString name = reference.value(QStringLiteral("name")).toString();
    if (reference.value(QStringLiteral("path")).toString() != KxDirHelper::boardFolderName()
        || !KxLessonPath::isPlainName(name))
        return QString();
    return name;
}

QString KXBoardDataSerializationHelper::fileName(const QUuid& itemId)
{
    // QUuid::toString keeps the braces, so a name looks like "{id}.json". reference and filePath
    // both build on this, which keeps the recorded name and the path in step.
    return itemId.toString() + QStringLiteral(".json");
}

QString KXBoardDataSerializationHelper::filePath(const QUuid& courseId, const QUuid& itemId)
{
    return KxDirHelper::mutidataDir(courseId) + fileName(itemId);
}

void KXBoardDataSerializationHelper::fromJson(const QUuid& courseId, const QJsonObject& reference,
    QString* boardData, KxAVRecordModel* videoRecord, KxAVRecordModel* audioRecord,
    KxTextMutidataNotesModel* textRecord)
{
    static const char* tag = "KXBoardDataSerializationHelper::fromJson";
    const QString recordDir = KxDirHelper::recordDir(courseId);
    // Only a reference with both parts empty counts as none; with just one of them empty it goes
    // on to the path check below.
    if (reference.value(QStringLiteral("path")).toString().isEmpty()
        && reference.value(QStringLiteral("name")).toString().isEmpty()) {
        // No reference at all: an item saved without board data file.
        logLine(tag,
            QStringLiteral("%1:%2").arg(
                QStringLiteral("媒体数据文件不存在"), QDir::toNativeSeparators(recordDir)));
        return;
    }
    const QString path = KxLessonPath::join(recordDir, reference.value(QStringLiteral("path")).toString(),
        reference.value(QStringLiteral("name")).toString(), { KxDirHelper::boardFolderName() },
        QLatin1String(tag));
    if (path.isEmpty())
        return;
    const QString nativePath = QDir::toNativeSeparators(path);
    if (!QFile::exists(path)) {
        logLine(tag, QStringLiteral("%1:%2").arg(QStringLiteral("媒体数据文件不存在"), nativePath));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(tag, QStringLiteral("打开文件失败"));
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON whose root is an array is refused too, since the values are looked up by key.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        logLine(tag, QStringLiteral("json指标文件解析出错"));
        return;
    }
    KxBoardValues::read(document.object(), boardData, videoRecord, audioRecord, textRecord);
}
