#include "lessons/kxcoursesaver.h"

#include "core/kxdirhelper.h"
#include "core/kxlogwriter.h"
#include "lessons/kxcoursedbhelper.h"
#include "lessons/kxcoursedetails.h"
#include "lessons/kxmaterialconfig.h"
#include "lessons/kxoriginalcoursewaremodel.h"
#include "templates/kxgeneralattribute.h"
#include "templates/kxindicatordbhelper.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString kTag = QStringLiteral("KxCourseModel::saveCourse");

// Type codes of the template tables (KxIndicatorDBHelper).
constexpr int kEvaluationType = 1;
constexpr int kSeatsTableType = 2;
constexpr int kActivityType = 3;
constexpr int kSegmentType = 4;

// A template document is rebuilt from the account's tables. Content the tables cannot give (a
// colleague's template on a shared lesson, which this account never held) leaves the lesson's own
// copy, downloaded with it, as it is; only a lesson without a copy gets the empty document.
bool writeTemplateDocument(const QString& name, const QJsonDocument& content, const QString& folder)
{
    if (content.isNull() && QFileInfo(folder + name + QStringLiteral(".json")).isFile()) {
        logLine(kTag, QStringLiteral("模板无法重建, 保留课程中的文件: %1%2.json").arg(folder, name));
        return true;
    }
    return KxDirHelper::saveJson(name, content, folder);
}
} // namespace

KxCourseSaver::KxCourseSaver(int accountId)
    : m_accountId(accountId)
{
}

void KxCourseSaver::setChosen(const QString& key, const KxGeneralAttribute* chosen)
{
    Chosen* slot = key == KxMaterialConfig::activityIndicatorKey ? &m_activity
        : key == KxMaterialConfig::evaluationIndicatorKey        ? &m_evaluation
        : key == KxMaterialConfig::seatsTableKey                 ? &m_seatsTable
                                                                 : nullptr;
    if (!slot)
        return;
    *slot = chosen ? Chosen { chosen->id(), chosen->name(), true } : Chosen();
}

void KxCourseSaver::fail(int* result, int step, const QString& message, const QString& failure)
{
    logLine(kTag, message);
    // The steps are numbered in their order (-2, -3, ...): the first one that failed is reported,
    // whichever finished first.
    if (*result == Saved || step > *result) {
        *result = step;
        m_failure = failure;
    }
}

int KxCourseSaver::save(KxCourseDetails* lesson, const KxOriginalCoursewareModel& coursewares)
{
    if (!lesson || lesson->id().isNull()) {
        logLine(kTag, QStringLiteral("没有要保存的课程"));
        return NoLesson;
    }
    const QUuid lessonId = lesson->id();
    int result = Saved;
    m_failure.clear();
    // The courseware copies run on worker threads while the documents and rows are written here;
    // the save returns once they are all in place.
    const QString coursewareFolder = KxDirHelper::originalCoursewaresDir(lessonId);
    KxCoursewareCopies copies = coursewares.StartCopies(coursewareFolder);
    KxIndicatorDBHelper templates;
    templates.setAccountId(m_accountId);
    KxMaterialConfig config;

    struct TemplateStep {
        const Chosen& chosen;
        const QString& key;
        int type;
        QString folder;
    };
    const TemplateStep steps[] = {
        { m_activity, KxMaterialConfig::activityIndicatorKey, kActivityType,
            m_activity.set ? KxDirHelper::activityIndicatorDir(lessonId) : QString() },
        { m_evaluation, KxMaterialConfig::evaluationIndicatorKey, kEvaluationType,
            m_evaluation.set ? KxDirHelper::evaluationIndicatorDir(lessonId) : QString() },
        { m_seatsTable, KxMaterialConfig::seatsTableKey, kSeatsTableType,
            m_seatsTable.set ? KxDirHelper::seatsTableDir(lessonId) : QString() },
    };
    for (const TemplateStep& step : steps) {
        if (!step.chosen.set)
            continue;
        const QJsonDocument content = templates.GetContentDocument(step.type, step.chosen.id);
        if (content.isEmpty())
            logLine(kTag, QStringLiteral("模板没有内容: %1 %2").arg(step.key, step.chosen.id.toString()));
        if (!writeTemplateDocument(step.chosen.id.toString(), content, step.folder))
            fail(&result, TemplateNotWritten,
                QStringLiteral("写模板文件失败: %1%2.json").arg(step.folder, step.chosen.id.toString()));
        config.setEntry(
            step.key, KxMaterialConfig::templateEntry(step.key, step.chosen.id, step.chosen.name));
    }

    // The account holds one segment set, whatever its id: it is read by its kind and written under
    // the fixed id that the configuration names.
    const QString segmentFolder = KxDirHelper::segmentIndicatorDir(lessonId);
    const QString segmentName = KxMaterialConfig::segmentIndicatorId().toString();
    const QJsonDocument segment
        = templates.GetContentDocument(kSegmentType, KxMaterialConfig::segmentIndicatorId());
    if (segment.isEmpty())
        logLine(kTag, QStringLiteral("账号没有环节指标"));
    if (!writeTemplateDocument(segmentName, segment, segmentFolder))
        fail(&result, SegmentNotWritten,
            QStringLiteral("写环节指标文件失败: %1%2.json").arg(segmentFolder, segmentName));
    config.setEntry(KxMaterialConfig::segmentIndicatorKey, KxMaterialConfig::segmentEntry());

    config.setCourseDetails(lesson->ToJson());
    // A deck is named only once its copy is whole on disk: the configuration waits for the copies,
    // and after a failed one it names the decks the lesson named before (whose copies are still in
    // place, as a failed copy never replaces its target).
    if (copies.wait(QStringLiteral("KxOriginalCoursewareModel::CopyTo"))) {
        config.setOriginalCoursewares(coursewares.ToJson());
    } else {
        fail(&result, CoursewareNotCopied, QStringLiteral("复制原始课件失败: %1").arg(coursewareFolder),
            copies.firstFailure());
        config.setOriginalCoursewares(namedBefore(lesson));
    }
    m_config = config.object();
    const QString materialFolder = KxDirHelper::materialDir(lessonId);
    if (!KxDirHelper::saveJson(QStringLiteral("spec"), QJsonDocument(m_config), materialFolder))
        fail(&result, SpecNotWritten, QStringLiteral("写 spec.json 失败: %1").arg(materialFolder));

    const int rows = writeRows(lesson);
    if (rows != Saved)
        fail(&result, rows, QStringLiteral("写课程数据库失败: %1").arg(lessonId.toString()));
    return result;
}

QJsonArray KxCourseSaver::namedBefore(KxCourseDetails* lesson) const
{
    KxCourseDBHelper helper;
    helper.setAccountId(m_accountId);
    QJsonDocument spec;
    helper.GetMaterialContentSpec(lesson->creatorId(), lesson->id(), &spec);
    return KxMaterialConfig(spec.object()).originalCoursewares();
}

int KxCourseSaver::writeRows(KxCourseDetails* lesson)
{
    KxCourseDBHelper helper;
    helper.setAccountId(m_accountId);
    if (helper.SaveCourse(lesson) < 0)
        return RowsNotWritten;
    // SaveCourse makes the record row of an own lesson that stood without it, so the column holds
    // the configuration for the next evaluation; a lesson of another account keeps the record rows
    // the cloud gave it.
    if (helper.SetMaterialContentSpec(lesson->creatorId(), lesson->id(), QJsonDocument(m_config)) < 0)
        return SpecNotStored;
    return Saved;
}
