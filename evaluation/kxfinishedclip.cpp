/*
 * Edits a finished record on disk without any model: data.json is read whole, changed as JSON and
 * written back whole, so keys unknown here are kept. A clip is added in two steps, first a new
 * board data file, then the data.json that refers to it. A failure between them leaves the earlier
 * board data file as it was, still named by the record. Nothing is cached between calls, so each
 * one starts from the file.
 */
#include "evaluation/kxfinishedclip.h"

#include "core/kxdirhelper.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxboarddataserializationhelper.h"
#include "evaluation/kxboardvalues.h"
#include "evaluation/kxfailurewords.h"
#include "evaluation/kxrecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString kTimeLine = QStringLiteral("evaluationRecord");
const QString kRecords = QStringLiteral("records");
const QString kBoardReference = QStringLiteral("mutidatafile");
const QString kOverall = QStringLiteral("overallEvaluation");
const QString kOverallItem = QStringLiteral("overall");
const QString kOverallBoard = QStringLiteral("boardData");

QString recordPath(const QString& recordDir)
{
    return recordDir + KxDirHelper::recordFileName();
}

QJsonObject readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The finished record, or an empty object when there is none that reads as a record.
QJsonObject readRecord(const QString& recordDir)
{
    const QJsonObject top = readObject(recordPath(recordDir));
    // A missing file, broken JSON and an object without a time line all end as the empty object,
    // so callers need only one test.
    return top.value(kTimeLine).isObject() ? top : QJsonObject();
}

QString writeRecord(const QString& recordDir, const QJsonObject& top)
{
    const QString path = recordPath(recordDir);
    if (KxDirHelper::saveFile(path, QJsonDocument(top).toJson(QJsonDocument::Compact)))
        return QString();
    return KxFailureWords::withCause(
        QStringLiteral("写评课记录失败: %1").arg(QDir::toNativeSeparators(path)), path);
}

// The board data file of `reference` with the clip among its video clips, written under a new
// name (a file a record on disk names never changes); its reference, or an empty object with
// `failure` set.
QJsonObject withClip(
    const QString& recordDir, const QJsonObject& reference, const KxAVClip& clip, QString* failure)
{
    const QString boardDir = recordDir + KxDirHelper::boardFolderName() + QLatin1Char('/');
    const QString name = KXBoardDataSerializationHelper::nameIn(reference);
    // An item without board data starts from an empty object and gets its first file here.
    QJsonObject board = name.isEmpty() ? QJsonObject() : readObject(boardDir + name);
    // The same reference goes back and no board data file is written, so listing a clip a second
    // time only drops the note.
    if (KxBoardValues::clipNames(board, false).contains(clip.url))
        return reference;
    if (!board.contains(QStringLiteral("noteData")))
        board.insert(QStringLiteral("noteData"), QString());
    QJsonArray video = board.value(QStringLiteral("videoData")).toArray();
    video.append(KxAVRecordModel::toJson({ clip }).toArray().first());
    board.insert(QStringLiteral("videoData"), video);
    const QString file = KXBoardDataSerializationHelper::fileName(QUuid::createUuid());
    if (!QDir().mkpath(boardDir)
        || !KxDirHelper::saveFile(boardDir + file, QJsonDocument(board).toJson(QJsonDocument::Compact))) {
        *failure = KxFailureWords::withCause(
            QStringLiteral("写评课记录失败: %1").arg(QDir::toNativeSeparators(boardDir + file)), boardDir);
        return {};
    }
    return KXBoardDataSerializationHelper::reference(file);
}
} // namespace

QJsonObject KxFinishedClip::note(const QString& recordDir)
{
    return readRecord(recordDir).value(noteKey()).toObject();
}

QString KxFinishedClip::writeNote(const QString& recordDir, const QJsonObject& note)
{
    QJsonObject top = readRecord(recordDir);
    // An unchanged note costs no write; a record without one compares as an empty object, so
    // clearing an absent note ends here too.
    if (top.isEmpty() || top.value(noteKey()).toObject() == note)
        return QString();
    if (note.isEmpty())
        top.remove(noteKey());
    else
        top.insert(noteKey(), note);
    return writeRecord(recordDir, top);
}

QString KxFinishedClip::list(
    const QString& recordDir, const QUuid& mark, const QString& clip, int beginTick, int seconds)
{
    QJsonObject top = readRecord(recordDir);
    if (top.isEmpty())
        return QStringLiteral("评课记录读不出来: %1").arg(QDir::toNativeSeparators(recordPath(recordDir)));
    const KxAVClip listed { clip, beginTick, seconds, 0, 0, 0 };
    QString failure;
    QJsonObject timeLine = top.value(kTimeLine).toObject();
    QJsonArray records = timeLine.value(kRecords).toArray();
    int row = -1;
    // A null mark skips the search: a guidId that is missing or malformed also parses to a null
    // QUuid and would match it.
    for (int i = 0; i < records.size() && !mark.isNull(); ++i) {
        const QJsonObject record = records.at(i).toObject();
        if (record.value(QStringLiteral("nodetype")).toInt() == KXRecord::Record
            && QUuid(record.value(QStringLiteral("guidId")).toString()) == mark) {
            row = i;
            break;
        }
    }
    if (row >= 0) {
        // The JSON containers hand out copies, so each changed level is put back into the one
        // above it: record, records, time line, top. Leaving one out would lose the clip from the
        // written file.
        QJsonObject record = records.at(row).toObject();
        const QJsonObject reference
            = withClip(recordDir, record.value(kBoardReference).toObject(), listed, &failure);
        if (!failure.isEmpty())
            return failure;
        record.insert(kBoardReference, reference);
        records.replace(row, record);
        timeLine.insert(kRecords, records);
        top.insert(kTimeLine, timeLine);
    } else {
        // Without a matching mark, row is still -1 and the lesson's own clips take the clip;
        // absent levels read as empty objects and are created by the inserts.
        QJsonObject overall = top.value(kOverall).toObject();
        QJsonObject own = overall.value(kOverallItem).toObject();
        const QJsonObject reference
            = withClip(recordDir, own.value(kOverallBoard).toObject(), listed, &failure);
        if (!failure.isEmpty())
            return failure;
        own.insert(kOverallBoard, reference);
        overall.insert(kOverallItem, own);
        top.insert(kOverall, overall);
    }
    // Reached only without a failure; the returns above leave the note in data.json, so the
    // listing can be tried again.
    top.remove(noteKey());
    return writeRecord(recordDir, top);
}
