#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QUuid>

class KxCourseDetails;

// The one list of the signed-in account's lessons, in the order in which they were added: role
// 257 "courseItem" (the lesson) and 258 "courseItemPtr" (its shared pointer). GUI thread only.
class KxCourseModel : public QAbstractListModel {
    Q_OBJECT
public:
    using LessonPtr = QSharedPointer<KxCourseDetails>;

    // The one model, made on first use, destroyed at process exit.
    static KxCourseModel* instance();
    ~KxCourseModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Removes every row (one announced removal) and logs.
    void Clear();
    // Appends as a new last row; the list keeps the shared pointer.
    void append(const LessonPtr& lesson);
    void append(const QList<LessonPtr>& lessons);
    // Copies the descriptive fields, times, creator name and favourite flag of each given lesson
    // into the first row with its id, through that row's setters; the row keeps its own object,
    // flags, creator, upload state and status. Lessons without a row are ignored.
    void Update(const QList<LessonPtr>& lessons);
    // Removes the first row of each id; ids without a row are ignored. The database is untouched.
    void remove(const QSet<QUuid>& ids);

    // The first row whose lesson has the lesson's id; -1 for null or none.
    int indexOf(const KxCourseDetails* lesson) const;
    LessonPtr at(int row) const { return m_rows.value(row); }

private:
    explicit KxCourseModel(QObject* parent = nullptr);
    int indexOfId(const QUuid& id) const;
    void forgetRowIndex() { m_rowIndexValid = false; }

    QList<LessonPtr> m_rows;
    // The first row of each id, built on demand; any removal or change of a row's id drops it.
    mutable QHash<QUuid, int> m_rowOfId;
    mutable bool m_rowIndexValid = false;
};
