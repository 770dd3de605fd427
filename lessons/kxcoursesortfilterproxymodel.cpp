#include "lessons/kxcoursesortfilterproxymodel.h"

#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursemodel.h"

namespace {
constexpr int kCourseItemRole = Qt::UserRole + 1; // 257

const KxCourseDetails* lessonAt(const QModelIndex& index)
{
    // The lesson list itself is read directly: a sort over ten thousand rows asks this some
    // hundred thousand times.
    const KxCourseModel* lessons = KxCourseModel::instance();
    if (index.model() == lessons)
        return lessons->lessonAt(index.row());
    return qobject_cast<const KxCourseDetails*>(index.data(kCourseItemRole).value<QObject*>());
}
} // namespace

KxCourseSortFilterProxyModel::KxCourseSortFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

void KxCourseSortFilterProxyModel::setFilterFavorite()
{
    m_filterFavorite = !m_filterFavorite;
    invalidateFilter();
    emit filterFavoriteChanged(m_filterFavorite);
}

bool KxCourseSortFilterProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const
{
    if (!m_filterFavorite)
        return true;
    const KxCourseDetails* lesson = lessonAt(sourceModel()->index(source_row, 0, source_parent));
    return lesson && lesson->isFavorite();
}

bool KxCourseSortFilterProxyModel::lessThan(
    const QModelIndex& source_left, const QModelIndex& source_right) const
{
    const KxCourseDetails* left = lessonAt(source_left);
    const KxCourseDetails* right = lessonAt(source_right);
    if (!left || !right)
        return false;
    const QDateTime leftTime = left->createDateTime();
    const QDateTime rightTime = right->createDateTime();
    if (leftTime != rightTime)
        return leftTime > rightTime;
    // Equal times keep the list's order also for rows that a filter change or an insertion places
    // one by one, which a stable sort alone does not order.
    return source_left.row() < source_right.row();
}
