#include "lessons/kxcoursemodel.h"

#include "core/kxlogwriter.h"
#include "lessons/kxcoursedetails.h"

#include <QVector>

#include <algorithm>

namespace {
constexpr int kCourseItemRole = Qt::UserRole + 1; // 257
constexpr int kCourseItemPtrRole = Qt::UserRole + 2; // 258

} // namespace

KxCourseModel* KxCourseModel::instance()
{
    static KxCourseModel model;
    return &model;
}

KxCourseModel::KxCourseModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // The destructor logs; the log writer made first is destroyed after this model at exit.
    KxLogWriter::instance();
}

KxCourseModel::~KxCourseModel()
{
    Clear();
}

int KxCourseModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children: a valid parent would make every row a parent of the whole list.
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant KxCourseModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_rows.size())
        return {};
    if (role == kCourseItemRole)
        return QVariant::fromValue(static_cast<QObject*>(m_rows.at(row).data()));
    if (role == kCourseItemPtrRole)
        return QVariant::fromValue(m_rows.at(row));
    return {};
}

QHash<int, QByteArray> KxCourseModel::roleNames() const
{
    return { { kCourseItemRole, "courseItem" }, { kCourseItemPtrRole, "courseItemPtr" } };
}

void KxCourseModel::Clear()
{
    logLine("KxCourseModel::Clear", QString());
    if (m_rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_rows.size() - 1);
    // The rows leave the list before the lessons go, so that no view reads a row being destroyed.
    const QList<LessonPtr> gone = std::exchange(m_rows, {});
    forgetRowIndex();
    endRemoveRows();
}

void KxCourseModel::append(const LessonPtr& lesson)
{
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size());
    m_rows.append(lesson);
    if (lesson) {
        if (m_rowIndexValid && !m_rowOfId.contains(lesson->id()))
            m_rowOfId.insert(lesson->id(), m_rows.size() - 1);
        connect(lesson.data(), &KXEvaluationAttribute::idChanged, this, &KxCourseModel::forgetRowIndex,
            Qt::UniqueConnection);
    }
    endInsertRows();
}

void KxCourseModel::append(const QList<LessonPtr>& lessons)
{
    for (const LessonPtr& lesson : lessons)
        append(lesson);
}

void KxCourseModel::Update(const QList<LessonPtr>& lessons)
{
    for (const LessonPtr& given : lessons) {
        if (!given)
            continue;
        const int row = indexOfId(given->id());
        if (row < 0)
            continue;
        // Hold the row's lesson: a slot on one of its signals may change the list.
        const LessonPtr target = m_rows.at(row);
        target->setAsOpenClass(given->asOpenClass());
        target->setClassName(given->className());
        target->setCourseDatetime(given->courseDatetime());
        target->setCourseName(given->courseName());
        logLine("KxCourseModel::Update", QStringLiteral("courseName: %1").arg(given->courseName()));
        target->setCreateDateTime(given->createDateTime());
        target->setCreatorName(given->creatorName());
        target->setGradeSection(given->gradeSection());
        logLine("KxCourseModel::Update",
            QStringLiteral("KxCourseModel::Update change isFavorite is:  %1")
                .arg(given->isFavorite() ? 1 : 0));
        target->setIsFavorite(given->isFavorite());
        target->setLessonType(given->lessonType());
        target->setName(given->name());
        target->setRemark(given->remark());
        target->setSchoolName(given->schoolName());
        target->setSubject(given->subject());
        target->setTeacherName(given->teacherName());
        target->setUpdateDateTime(given->updateDateTime());
    }
}

void KxCourseModel::remove(const QSet<QUuid>& ids)
{
    // The rows are found first and removed from the last up, so that each removal leaves the
    // rows still to go where they were. A slot that changes the list meanwhile makes the next
    // row be looked up again.
    QVector<QPair<int, QUuid>> rows;
    for (const QUuid& id : ids) {
        const int row = indexOfId(id);
        if (row >= 0)
            rows.append({ row, id });
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : qAsConst(rows)) {
        int row = entry.first;
        if (row >= m_rows.size() || !m_rows.at(row) || m_rows.at(row)->id() != entry.second)
            row = indexOfId(entry.second);
        if (row < 0)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        const LessonPtr gone = m_rows.takeAt(row);
        forgetRowIndex();
        endRemoveRows();
    }
}

int KxCourseModel::indexOf(const KxCourseDetails* lesson) const
{
    return lesson ? indexOfId(lesson->id()) : -1;
}

int KxCourseModel::indexOfId(const QUuid& id) const
{
    if (!m_rowIndexValid) {
        m_rowOfId.clear();
        m_rowOfId.reserve(m_rows.size());
        for (int row = 0; row < m_rows.size(); ++row) {
            if (m_rows.at(row) && !m_rowOfId.contains(m_rows.at(row)->id()))
                m_rowOfId.insert(m_rows.at(row)->id(), row);
        }
        m_rowIndexValid = true;
    }
    return m_rowOfId.value(id, -1);
}
