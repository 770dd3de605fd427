/*
 * Copies a live record into plain values, turns those values into the JSON object of the record
 * file, and reads such an object back into a live record. Saving goes through `of` first and
 * `toJson` later. `toJson` uses only the copied values and its two arguments, so it needs no live
 * record. Loading goes through `readInto` alone, which sets the record directly and builds no
 * KxRecordValues. The two JSON directions share their keys by spelling, so a key changed in one
 * must change in the other.
 */
#include "evaluation/kxrecordsnapshot.h"

#include "evaluation/kxactivity.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxseatstrack.h"
#include "evaluation/kxtextmutidatanotesmodel.h"

namespace {
// One place for the key that `toJson` writes and `readInto` looks up; if the two differed, the
// reference to the board data would come back empty.
QString boardReferenceKey()
{
    return QStringLiteral("mutidatafile");
}
} // namespace

KxRecordValues KxRecordValues::of(KXRecord& record)
{
    const KXActivity& action = record.activity();
    const KXSeatsTrack& track = action.track();
    KxRecordValues values;
    values.guid = record.guid();
    values.timeTick = record.timeTick();
    values.subject = record.subject();
    values.segment = record.segment();
    values.isMarked = record.isMarked();
    values.isMedia = record.isMedia();
    values.nodetype = record.nodetype();
    // The board's values are gathered from four parts of the record, its text notes among them;
    // `toJson` takes those notes from here again.
    values.board = KxBoardValues::of(
        record.mutidata(), record.videoRecord(), record.audioRecord(), record.textRecord());
    values.type = action.type();
    values.typeIndex = action.typeIndex();
    values.typeSecondIndex = action.typeSecondIndex();
    values.typeSecond = action.typeSecond();
    values.role = action.role();
    values.teacherLeadScore = action.teacherLeadScore();
    values.studentEchoScore = action.studentEchoScore();
    values.startingType = track.startingType();
    values.endingType = track.endingType();
    values.studentNumberA = track.studentNumberA();
    values.studentNumberB = track.studentNumberB();
    return values;
}

// Writes the text notes into the object itself, while the rest of the board data is represented
// only by `boardReference`.
QJsonObject KxRecordValues::toJson(int recordNum, const QJsonObject& boardReference) const
{
    QJsonObject item;
    const QString id = guid.toString();
    item.insert(QStringLiteral("guid"), id);
    item.insert(QStringLiteral("guidId"), id);
    item.insert(QStringLiteral("timeTick"), timeTick);
    item.insert(QStringLiteral("subject"), subject);
    item.insert(QStringLiteral("segment"), segment);
    item.insert(QStringLiteral("ismarked"), isMarked);
    item.insert(QStringLiteral("ismedia"), isMedia);
    item.insert(QStringLiteral("nodetype"), nodetype);
    item.insert(QStringLiteral("recordNum"), recordNum);
    item.insert(QStringLiteral("textRecordItem"), KxTextMutidataNotesModel::toJson(board.text));
    item.insert(boardReferenceKey(), boardReference);
    item.insert(QStringLiteral("type"), type);
    // Keys are case-sensitive and their capitals follow no single pattern ("typeindex",
    // "typesecondIndex", "studentEchoScore"), so copy them exactly.
    item.insert(QStringLiteral("typeindex"), typeIndex);
    item.insert(QStringLiteral("typesecondIndex"), typeSecondIndex);
    item.insert(QStringLiteral("typesecond"), typeSecond);
    item.insert(QStringLiteral("role"), role);
    item.insert(QStringLiteral("teacherleadscore"), teacherLeadScore);
    item.insert(QStringLiteral("studentEchoScore"), studentEchoScore);
    item.insert(QStringLiteral("startingType"), startingType);
    item.insert(QStringLiteral("endingType"), endingType);
    item.insert(QStringLiteral("studentNumberA"), studentNumberA);
    item.insert(QStringLiteral("studentNumberB"), studentNumberB);
    return item;
}

// A missing key or a value of another type raises no error: it reads as 0, false or an empty
// string. A "timeTick" of 12.5 or "12", for example, gives 0.
QJsonObject KxRecordValues::readInto(const QJsonObject& item, KXRecord& record)
{
    record.setTimeTick(item.value(QStringLiteral("timeTick")).toInt());
    record.setGuidFlag(item.value(QStringLiteral("guid")).toString());
    // Without this check, an object lacking "guidId" would give the record the null id, since
    // QUuid makes that from an empty text.
    if (item.contains(QStringLiteral("guidId")))
        record.setGuid(QUuid(item.value(QStringLiteral("guidId")).toString()));
    record.setSubject(item.value(QStringLiteral("subject")).toString());
    record.setSegment(item.value(QStringLiteral("segment")).toString());
    record.setIsMarked(item.value(QStringLiteral("ismarked")).toBool());
    record.setIsMedia(item.value(QStringLiteral("ismedia")).toBool());
    record.setNodetype(item.value(QStringLiteral("nodetype")).toInt());
    record.setRecordNum(item.value(QStringLiteral("recordNum")).toInt());
    record.textRecord()->FromJson(item.value(QStringLiteral("textRecordItem")));

    KXActivity& action = record.activity();
    action.setType(item.value(QStringLiteral("type")).toString());
    action.setTypeIndex(item.value(QStringLiteral("typeindex")).toInt());
    action.setTypeSecondIndex(item.value(QStringLiteral("typesecondIndex")).toInt());
    action.setTypeSecond(item.value(QStringLiteral("typesecond")).toString());
    action.setRole(item.value(QStringLiteral("role")).toInt());
    action.setTeacherLeadScore(item.value(QStringLiteral("teacherleadscore")).toInt());
    action.setStudentEchoScore(item.value(QStringLiteral("studentEchoScore")).toInt());
    // The cast is unchecked: seatsTrack() must return a KXSeatsTrack here.
    auto* track = static_cast<KXSeatsTrack*>(action.seatsTrack());
    track->setStartingType(item.value(QStringLiteral("startingType")).toInt());
    track->setEndingType(item.value(QStringLiteral("endingType")).toInt());
    track->setStudentNumberA(item.value(QStringLiteral("studentNumberA")).toInt());
    track->setStudentNumberB(item.value(QStringLiteral("studentNumberB")).toInt());
    // An object without a reference returns an empty one, which the caller can test for.
    return item.value(boardReferenceKey()).toObject();
}
