#pragma once

#include "evaluation/kxboardvalues.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <QVector>

class KXRecord;

// One record of the time line as plain values: what its record object and its board data file
// are made of.
struct KxRecordValues {
    // Also its "guid" text, made from it where the file is made.
    QUuid guid;
    int timeTick = 0;
    QString subject;
    QString segment;
    bool isMarked = false;
    bool isMedia = false;
    int nodetype = 0;
    int recordNum = 0;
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
    QJsonObject toJson(const QJsonObject& boardReference) const;
};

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
    QVector<KxRecordValues> records;
};
