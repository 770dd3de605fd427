#include "evaluation/kxrecordsnapshot.h"

#include "evaluation/kxactivity.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxseatstrack.h"
#include "evaluation/kxtextmutidatanotesmodel.h"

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
    item.insert(QStringLiteral("mutidatafile"), boardReference);
    item.insert(QStringLiteral("type"), type);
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
