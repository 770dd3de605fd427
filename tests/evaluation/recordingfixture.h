#pragma once

#include "account/kxaccountdetails.h"
#include "core/kxdirhelper.h"
#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxrecordingsession.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxmaterialconfig.h"
#include "lessons/lessonfixture.h"
#include "materialfixture.h"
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

// Leaves no recording of a failed row to the next one.
inline void removeTemporaryVideos()
{
    for (const QString& name : temporaryVideos())
        QFile::remove(KxRecordingSession::captureFolder() + QLatin1Char('/') + name);
}

} // namespace RecordingFixture
