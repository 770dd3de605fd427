/*
 * Serves a lesson's finished evaluation records to views as a list of profiles. Reload empties the
 * list through Clear and refills it through append, and both announce their row changes to
 * attached views.
 */
#include "lessons/kxcourserecordprofilemodel.h"

namespace {
constexpr int kProfileRole = Qt::UserRole + 1; // 257
constexpr int kProfilePtrRole = Qt::UserRole + 2; // 258
} // namespace

KxCourseRecordProfileModel::KxCourseRecordProfileModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

KxCourseRecordProfileModel::~KxCourseRecordProfileModel()
{
    Clear();
}

int KxCourseRecordProfileModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_profiles.size();
}

QVariant KxCourseRecordProfileModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_profiles.size())
        return {};
    if (role == kProfileRole)
        return QVariant::fromValue(static_cast<QObject*>(m_profiles.at(row).data()));
    if (role == kProfilePtrRole)
        return QVariant::fromValue(m_profiles.at(row));
    return {};
}

QHash<int, QByteArray> KxCourseRecordProfileModel::roleNames() const
{
    return { { kProfileRole, "courseRecordProfile" }, { kProfilePtrRole, "courseRecordProfilePtr" } };
}

void KxCourseRecordProfileModel::Reload(const QList<QSharedPointer<KxCourseRecordInfo>>& records)
{
    Clear();
    for (const QSharedPointer<KxCourseRecordInfo>& info : records) {
        // Skipped entries leave no gap: finished, null, unfinished, finished gives rows 0 and 1,
        // so a row is not an index into records.
        if (!info || !info->isFinish)
            continue;
        ProfilePtr profile(new KxCourseRecordProfile);
        // The profile shares the caller's record instead of copying it, so its setters change that
        // record.
        profile->setRecordInfo(info);
        append(profile);
    }
}

KxCourseRecordProfileModel::ProfilePtr KxCourseRecordProfileModel::firstProfile() const
{
    return m_profiles.value(0);
}

void KxCourseRecordProfileModel::Clear()
{
    // An empty list must return here, since the range below would be 0 to -1.
    if (m_profiles.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_profiles.size() - 1);
    // The rows leave m_profiles before endRemoveRows, so views then see rowCount 0; gone keeps the
    // list's references until the function ends, after views have been told.
    const QList<ProfilePtr> gone = std::exchange(m_profiles, {});
    endRemoveRows();
}

void KxCourseRecordProfileModel::append(const ProfilePtr& profile)
{
    // First and last are both the new row's index: with 3 rows, 3 to 3.
    beginInsertRows(QModelIndex(), m_profiles.size(), m_profiles.size());
    m_profiles.append(profile);
    endInsertRows();
}
