/*
 * Carries the state of an evaluation's sub-models between the lesson's material configuration, the
 * record JSON and the live models. loadSettings and listCoursewares fill the models from the
 * configuration (or a running record), timeLine and addTo gather marks and models into a
 * KxRecordSnapshot, and restore and readRecords take a record apart again. They share
 * m_coursewaresListed: listCoursewares sets it, loadSettings and restore leave the coursewares
 * alone while it is set, and empty clears it. So an early listing has to come before either of
 * them, and empty before a different list can be loaded by them.
 */
#include "evaluation/kxevaluationrecordparts.h"

#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "evaluation/kxboarddataserializationhelper.h"
#include "evaluation/kxboardvalues.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kxmemoirmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxrecordstore.h"
#include "evaluation/kxrecordwriter.h"
#include "evaluation/kxseatstrackstatisticalmodel.h"
#include "evaluation/kxteachermovingpointsmodel.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxevaluationattribute.h"
#include "lessons/kxmaterialconfig.h"
#include "templates/kxactivityindicator.h"
#include "templates/kxseatsmodel.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QSet>

KxEvaluationRecordParts::KxEvaluationRecordParts(
    QUuid lesson, Models models, KxEvaluationMarks* marks, KxRecordStore* store)
    : m_lesson(lesson)
    , m_models(models)
    , m_marks(marks)
    , m_store(store)
{
}

// Reads the configuration anew on each call, for the account current at that moment. The creator
// id comes from the lesson fields, so these must hold it before the first call. The result may be
// no object, which the callers test before using it.
QJsonDocument KxEvaluationRecordParts::materialSpec() const
{
    QJsonDocument document;
    KxCourseDBHelper helper;
    helper.setAccountId(KxAccountDetails::instance()->accountId());
    helper.GetMaterialContentSpec(m_models.attribute->creatorId(), m_lesson, &document);
    return document;
}

// Without a usable configuration it returns before touching a sub-model, so they keep what they
// held.
void KxEvaluationRecordParts::loadSettings()
{
    const QJsonDocument document = materialSpec();
    qDebug() << "KXEvaluationModel::loadSettings" << m_lesson;
    qDebug() << "KXEvaluationModel::loadSettings" << document.toJson(QJsonDocument::Compact);
    if (!document.isObject()) {
        logLine("KXEvaluationModel::loadSettings", QStringLiteral("读取到的主配置不是一个QJsonObject"));
        return;
    }
    const KxMaterialConfig config(document.object());

    const QDateTime now = QDateTime::currentDateTime();
    m_models.attribute->setEvaluationDatetime(now);
    // One arg call with all three texts fills the places in a single pass, so a "%1" inside the
    // real name stays as typed. The hours run from 00 to 23: five past two in the afternoon gives
    // 14:05.
    m_models.attribute->setName(
        QStringLiteral("%1 - %2%3")
            .arg(now.toString(QStringLiteral("yyyy/MM/dd hh:mm")), KxAccountDetails::instance()->realName(),
                QStringLiteral("的评课记录")));
    m_models.attribute->FromJson(config.courseDetails());
    m_models.attribute->LoadHistories();

    const QString materialDir = KxDirHelper::materialDir(m_lesson);
    const QString tag = QStringLiteral("KXEvaluationModel::loadSettings");
    m_models.overall->load(config.documentPath(materialDir, KxMaterialConfig::evaluationIndicatorKey, tag));
    m_models.seats->load(config.documentPath(materialDir, KxMaterialConfig::seatsTableKey, tag));
    // Pages converted before the clock started stay with their decks.
    if (!m_coursewaresListed)
        m_models.coursewares->load(materialDir, config.originalCoursewares());
    m_models.activityIndicator->LoadFromFile(
        config.documentPath(materialDir, KxMaterialConfig::activityIndicatorKey, tag));
}

// The flag is set only when a source was found: after a missing configuration it stays false and
// loadSettings loads the decks itself. A running record without a "coursewares" entry still counts
// as listed, with an empty array.
void KxEvaluationRecordParts::listCoursewares(const QJsonObject& running)
{
    if (!running.isEmpty()) {
        m_models.coursewares->FromJson(running.value(QStringLiteral("coursewares")).toArray());
    } else {
        const QJsonDocument document = materialSpec();
        // A missing configuration is logged by the start, which reads it again.
        if (!document.isObject())
            return;
        m_models.coursewares->load(
            KxDirHelper::materialDir(m_lesson), KxMaterialConfig(document.object()).originalCoursewares());
    }
    m_coursewaresListed = true;
}

// The lesson fields and the activity indicator are left as they are, and the seat statistics too
// unless withStatistics is set.
void KxEvaluationRecordParts::empty(bool withStatistics)
{
    m_models.teacherPoints->clear();
    m_models.seats->clear();
    if (withStatistics)
        m_models.statistics->clear();
    m_models.overall->reset();
    m_models.coursewares->Clear();
    // Goes with the cleared list: were it left true, the next loadSettings or restore would skip
    // the coursewares and the list would stay empty.
    m_coursewaresListed = false;
    m_models.memoirs->Clear();
}

// Copies each record's values into one shared vector; a row holds a pointer into it plus the
// record's number, in time-line order.
KxRecordSnapshot KxEvaluationRecordParts::timeLine(
    const QString& recordDir, int tickCount, int previewEditCount) const
{
    KxRecordSnapshot snapshot;
    snapshot.recordDir = recordDir;
    snapshot.tickCount = tickCount;
    snapshot.previewEditCount = previewEditCount;
    const QVector<KxEvaluationMarks::RecordPtr>& records = m_marks->records();
    auto values = std::make_shared<QVector<KxRecordValues>>();
    values->reserve(records.size());
    for (const KxEvaluationMarks::RecordPtr& record : records)
        values->append(KxRecordValues::of(*record));
    // Filled whole before the rows point into it.
    snapshot.records.reserve(records.size());
    for (int row = 0; row < records.size(); ++row)
        snapshot.records.append(KxRecordRow { &values->at(row), records.at(row)->recordNum() });
    // Moving the shared pointer does not move the vector, so the rows' pointers stay valid, but
    // only while a copy of keep lives. Rows must not be used after it is gone.
    snapshot.keep = std::move(values);
    return snapshot;
}

// Coursewares and overall evaluation also add their board data to snapshot.boards, so that it
// travels with the parts that refer to it.
void KxEvaluationRecordParts::addTo(KxRecordSnapshot& snapshot) const
{
    QJsonObject& top = snapshot.parts;
    top.insert(QStringLiteral("courseProfile"), m_models.attribute->ToJson());
    top.insert(QStringLiteral("coursewares"), m_models.coursewares->ToJson(&snapshot.boards));
    top.insert(QStringLiteral("videoRecord"), m_models.memoirs->ToJson());
    top.insert(QStringLiteral("overallEvaluation"), m_models.overall->toJson(&snapshot.boards));
    top.insert(QStringLiteral("teacherMovingPoints"), m_models.teacherPoints->toJson());
    top.insert(QStringLiteral("seats"), m_models.seats->toJson());

    // Copies the configuration's entries under their own keys into the record, where restore looks
    // up the activity indicator's document. If the configuration is no object, the keys are left
    // out.
    const QJsonDocument spec = materialSpec();
    if (spec.isObject()) {
        const KxMaterialConfig config(spec.object());
        for (const QString& key : { KxMaterialConfig::activityIndicatorKey,
                 KxMaterialConfig::evaluationIndicatorKey, KxMaterialConfig::seatsTableKey })
            top.insert(key, config.entry(key));
    }
}

// A key absent from top reaches its sub-model as an empty array or object. The listed flag is read
// but not set here, so a second restore without a listing loads the coursewares again.
void KxEvaluationRecordParts::restore(const QJsonObject& top, bool withActivityIndicator)
{
    // A resumed evaluation's coursewares were listed from this same record before the start,
    // and may have been converted since.
    if (!m_coursewaresListed)
        m_models.coursewares->FromJson(top.value(QStringLiteral("coursewares")).toArray());
    m_models.seats->fromJson(top.value(QStringLiteral("seats")).toObject());
    if (withActivityIndicator) {
        // The record's top level carries the entries under the same keys as the configuration, so
        // it can be read as one.
        const KxMaterialConfig copied(top);
        m_models.activityIndicator->LoadFromFile(copied.documentPath(KxDirHelper::materialDir(m_lesson),
            KxMaterialConfig::activityIndicatorKey, QStringLiteral("KXEvaluationModel::FromRecord")));
    }
    m_models.memoirs->FromJson(top.value(QStringLiteral("videoRecord")).toArray());
    m_models.overall->fromJson(top.value(QStringLiteral("overallEvaluation")).toObject());
    m_models.teacherPoints->fromJson(top.value(QStringLiteral("teacherMovingPoints")).toArray());
}

// Returns one record per item in the order of the file; an item that is no object is read as an
// empty one and still yields a record.
QVector<KxEvaluationMarks::RecordPtr> KxEvaluationRecordParts::readRecords(const QJsonArray& items) const
{
    QSet<QUuid> seen;
    const QString boardDir = KxDirHelper::mutidataDir(m_lesson);
    QVector<KxEvaluationMarks::RecordPtr> read;
    read.reserve(items.size());
    for (const QJsonValue& value : items) {
        const KxEvaluationMarks::RecordPtr record = m_marks->newRecord();
        // Fills the record's plain values and hands back the reference from which its board data
        // is read below.
        const QJsonObject reference = KxRecordValues::readInto(value.toObject(), *record);
        // Every record writes its board data under its id: a missing or repeated id gets a new one.
        if (record->guid().isNull() || seen.contains(record->guid()))
            record->setGuid(QUuid::createUuid());
        // Follows the id's replacement, so new ids count as seen too: items with ids A, A and none
        // end as A and two fresh ids.
        seen.insert(record->guid());
        QString board;
        KXBoardDataSerializationHelper::fromJson(
            m_lesson, reference, &board, record->videoRecord(), record->audioRecord(), record->textRecord());
        // Must precede the remember call below, which builds the content from the record's own
        // board data.
        record->setMutidata(board);
        // What was read from the record's file is what a save would write again: it names that file.
        const QString name = KXBoardDataSerializationHelper::nameIn(reference);
        // Remembered only under the final id and only when the file exists; otherwise a later save
        // could name a file that is not on disk.
        if (!name.isEmpty() && QFileInfo(boardDir + name).isFile())
            m_store->writer().remember(record->guid(),
                KxBoardValues::of(
                    record->mutidata(), record->videoRecord(), record->audioRecord(), record->textRecord())
                    .content(),
                name);
        read.append(record);
    }
    return read;
}
