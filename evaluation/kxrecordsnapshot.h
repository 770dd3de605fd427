#pragma once

#include "evaluation/kxboardvalues.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <QVector>

#include <memory>

class KXRecord;

// One record of the time line as plain values: what its record object and its board data file
// are made of, but for its number among the marks, which KxRecordRow holds beside it (renumbering
// the marks after an early one changes that number alone, in thousands of records at once).
struct KxRecordValues {
    // Also its "guid" text, made from it where the file is made.
    QUuid guid;
    int timeTick = 0;
    QString subject;
    QString segment;
    bool isMarked = false;
    bool isMedia = false;
    int nodetype = 0;
    KxBoardValues board;
    QString type;
    int typeIndex = 0;
    int typeSecondIndex = 0;
    QString typeSecond;
    int role = 0;
    int teacherLeadScore = 0;
    int studentEchoScore = 0;
    int startingType = 0;
    int endingType = 0;
    int studentNumberA = 0;
    int studentNumberB = 0;

    static KxRecordValues of(KXRecord& record);
    // The record object of the record file, with the reference to its board data file.
    QJsonObject toJson(int recordNum, const QJsonObject& boardReference) const;
    // Reads a record object of the record file back into `record`: every value toJson wrote but
    // the board data, whose file's reference it returns. The id is that of "guidId" where the
    // object has one; "guid" gives the record's id text.
    static QJsonObject readInto(const QJsonObject& item, KXRecord& record);
};

// One row of a snapshot's time line. The values are never changed while a snapshot points to
// them (see KxRecordSnapshot::keep).
struct KxRecordRow {
    const KxRecordValues* values = nullptr;
    int recordNum = 0;
};
Q_DECLARE_TYPEINFO(KxRecordRow, Q_PRIMITIVE_TYPE);

// An evaluation as its record file will hold it, copied on the GUI thread so that the file can
// be made and written on another: the small parts as their JSON already, the time line and the
// board data as plain values. Made by the evaluation model, written by KxRecordWriter.
struct KxRecordSnapshot {
    // The record folder the file and its board data files go into (ends in "/").
    QString recordDir;
    // Every top-level key of the file but "evaluationRecord".
    QJsonObject parts;
    // The board data files the parts refer to (courseware pages, overall evaluation), each new.
    QVector<KxBoardFile> boards;
    int tickCount = 0;
    int previewEditCount = 0;
    // One row per record, in row order.
    QVector<KxRecordRow> records;
    // Keeps the values the rows point to alive, on whichever thread the snapshot is read.
    std::shared_ptr<const void> keep;
};
