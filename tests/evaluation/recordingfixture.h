#pragma once

#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxrecordingsession.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxmaterialconfig.h"
#include "lessons/lessonfixture.h"
#include "materialfixture.h"
#include "mediaprobe.h"
#include "support/testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// What the tests of the camera recording of an evaluation share: a lesson of a fresh account
// with its material configuration, and what its folders hold.
namespace RecordingFixture {

// A saved lesson of a fresh account (signed in), with the shipped template's material.
inline QSharedPointer<KxCourseDetails> evaluatedLesson(int* account)
{
    using namespace LessonFixture;
    *account = freshAccount();
    KxAccountDetails::instance()->setAccountId(*account);
    QSharedPointer<KxCourseDetails> made = lesson(QStringLiteral("分数的意义"), *account);
    KxCourseDBHelper helper;
    helper.setAccountId(*account);
    if (helper.SaveCourse(made.data()) != 0)
        return {};
    using namespace MaterialFixture;
    writeDocument(
        made->id(), "activityIndicator", kActivityId, QJsonArray { QJsonObject { { "name", "讲授" } } });
    helper.SetMaterialContentSpec(*account, made->id(), QJsonDocument(templatesConfig().object()));
    return made;
}

inline QJsonObject runningTop(const QUuid& lesson)
{
    return QJsonDocument::fromJson(
        TestSupport::readFile(KxDirHelper::recordDir(lesson) + KXEvaluationModel::runningFileName()))
        .object();
}

inline QStringList clipFiles(const QUuid& lesson)
{
    return QDir(KxDirHelper::videoDir(lesson)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

inline QStringList temporaryVideos()
{
    return QDir(KxRecordingSession::captureFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// After the session is done: `clips` lists exactly one clip, whose file is the only one in the
// lesson's video folder, none is left in the temporary folder, and the file plays for the length
// listed, longer than `minimumSeconds`.
inline void oneWholeClip(KxAVRecordModel* clips, const QUuid& lesson, double minimumSeconds)
{
    QCOMPARE(clips->rowCount(), 1);
    const QString file = clips->filePath(0);
    QCOMPARE(clipFiles(lesson), QStringList { QFileInfo(file).fileName() });
    QCOMPARE(temporaryVideos(), QStringList());
    const int listed = clips->data(clips->index(0), KxAVRecordModel::VideoLengthRole).toInt();
    const double length
        = MediaProbe::probe(file).value("format").toObject().value("duration").toString().toDouble();
    QVERIFY2(length > minimumSeconds && qAbs(length - listed) <= 0.6,
        qPrintable(QString("%1 s listed as %2").arg(length).arg(listed)));
}

// Leaves no recording of a failed row to the next one.
inline void removeTemporaryVideos()
{
    for (const QString& name : temporaryVideos())
        QFile::remove(KxRecordingSession::captureFolder() + QLatin1Char('/') + name);
}

} // namespace RecordingFixture
