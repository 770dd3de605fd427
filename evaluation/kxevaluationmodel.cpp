#include "evaluation/kxevaluationmodel.h"

#include "app/kxaccountdetails.h"
#include "app/kxlogwriter.h"
#include "evaluation/kxactivity.h"
#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxcoursewaremodel.h"
#include "evaluation/kximagemode.h"
#include "evaluation/kxmemoirmodel.h"
#include "evaluation/kxoverallevaluationmodel.h"
#include "evaluation/kxrecord.h"
#include "evaluation/kxseatstrack.h"
#include "evaluation/kxteachermovingpointsmodel.h"
#include "lessons/kxevaluationattribute.h"

#include <QJsonObject>
#include <QQmlEngine>

namespace {
constexpr int kRecordRole = Qt::UserRole + 1; // 257
} // namespace

KXEvaluationModel::KXEvaluationModel(QUuid courseId, int creatorId)
    : QAbstractListModel(nullptr)
    , m_courseId(courseId)
{
    m_evaluationAttribute = new KXEvaluationAttribute(this);
    QQmlEngine::setObjectOwnership(m_evaluationAttribute, QQmlEngine::CppOwnership);
    m_evaluationAttribute->setId(courseId);
    m_evaluationAttribute->setCreatorId(creatorId);
}

KXEvaluationModel::~KXEvaluationModel() = default;

void KXEvaluationModel::registerTypes()
{
    // In the order the QML interface expects; the seating chart, seat statistics, report data,
    // activity indicator and report-page types join as their classes arrive.
    KXSeatsTrack::registerTypes();
    KXActivity::registerTypes();
    KXRecord::registerTypes();
    KXCoursewareModel::registerTypes();
    KXTeacherMovingPointsModel::registerTypes();
    KXEvaluationAttribute::registerTypes();
    KXOverallEvaluationModel::registerTypes();
    KxMemoirModel::registerTypes();
    KxAVRecordModel::registerTypes();
    KxImageMode::registerTypes();
    qRegisterMetaType<KxAccountDetails*>("KxAccountDetails*");
}

int KXEvaluationModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 0;
}

QVariant KXEvaluationModel::data(const QModelIndex& index, int role) const
{
    Q_UNUSED(index)
    Q_UNUSED(role)
    return {};
}

QHash<int, QByteArray> KXEvaluationModel::roleNames() const
{
    return { { kRecordRole, "record" } };
}

void KXEvaluationModel::FromRecord(QJsonDocument document)
{
    if (!document.isObject()) {
        KxLogWriter::instance().write(QStringLiteral("KXEvaluationModel::FromRecord, %1")
                                          .arg(QStringLiteral("读取到的记录文件不是一个QJsonObject")));
        return;
    }
    const QJsonObject timeLine = document.object().value(QLatin1String("evaluationRecord")).toObject();
    setTickCount(timeLine.value(QLatin1String("tickCount")).toInt());
}

void KXEvaluationModel::checkRecordMutiData()
{
    // No records yet: nothing to refresh.
}

void KXEvaluationModel::setCourseId(QUuid course_id)
{
    m_courseId = course_id;
    emit courseIdChanged(course_id);
}

void KXEvaluationModel::setTickCount(int tickCount)
{
    if (m_tickCount == tickCount)
        return;
    m_tickCount = tickCount;
    emit tickCountChanged(tickCount);
}

void KXEvaluationModel::setCreatorId(int creator_id)
{
    if (m_creatorId == creator_id)
        return;
    m_creatorId = creator_id;
    emit creatorIdChanged(creator_id);
}
