#pragma once

#include "lessons/kxlessontransfers.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QUuid>

#include <functional>

class KxActivityIndicatorStoreModel;
class KxCourseDetails;
class KxCourseSaver;
class KxEvaluationIndicatorStoreModel;
class KxOriginalCoursewareModel;
class KxSeatsTableStoreModel;

// The one list of the signed-in account's lessons, in the order in which they were added: role
// 257 "courseItem" (the lesson) and 258 "courseItemPtr" (its shared pointer). Beside the rows it
// holds the current lesson (the one QML creates or edits, listed or not) and the original
// courseware list of that lesson, and hands QML the three template stores. GUI thread only.
class KxCourseModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString courseStatus READ courseStatus WRITE setCourseStatus NOTIFY courseStatusChanged)
    Q_PROPERTY(KxLessonTransfers* transfers READ transfers CONSTANT)
public:
    using LessonPtr = QSharedPointer<KxCourseDetails>;
    using Clock = std::function<QDateTime()>;

    // Why saveCourse refused a colleague's shared lesson (KxCourseSaver::SharedLesson).
    static const QString kSharedLessonNotSaved;
    static const QString kNormal;
    static const QString kDeleteSuccess;
    static const QString kDeleteFailed;

    // The one model, made on first use, destroyed at process exit.
    static KxCourseModel* instance();
    ~KxCourseModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Outcome of the last deletion: "kNormal", "kDeleteSuccess" or "kDeleteFailed".
    QString courseStatus() const { return m_courseStatus; }
    LessonPtr currentCourse() const { return m_currentCourse; }
    // The uploads and downloads of the listed lessons that run, for the window's bar.
    KxLessonTransfers* transfers() const { return m_transfers; }

    Q_INVOKABLE KxActivityIndicatorStoreModel* getActivityIndicatorStoreModel();
    Q_INVOKABLE KxEvaluationIndicatorStoreModel* getEvaluationIndicatorStoreModel();
    Q_INVOKABLE KxSeatsTableStoreModel* getSeatsTableStoreModel();
    Q_INVOKABLE KxOriginalCoursewareModel* getOriginalCoursewareModel() const
    {
        return m_originalCoursewares;
    }

    // A new current lesson of the signed-in account, named after the clock's time; the courseware
    // list keeps only its add tile.
    Q_INVOKABLE KxCourseDetails* createCourse();
    Q_INVOKABLE void cancelCreateCourse();
    // Saves the current lesson and lists it unless it is listed already.
    Q_INVOKABLE void finishCreateCourse();
    // Makes the lesson's evaluation model and publishes it as "evaluationModel". A lesson that
    // evaluationRefusal refuses gets none: false, and "evaluationModel" is null.
    Q_INVOKABLE bool evaluateCourse(KxCourseDetails* course_details);
    // Why the signed-in account may not evaluate the lesson, in the teacher's words; empty when
    // it may. A lesson a colleague shared is seen, not evaluated.
    Q_INVOKABLE QString evaluationRefusal(KxCourseDetails* course_details) const;
    Q_INVOKABLE void previewCourse(KxCourseDetails* course_details);
    // Writes the lesson's material (the stores' chosen templates, the segment set, the courseware
    // list) and rows; see KxCourseSaver. 0 saved, negative for the first step that failed.
    Q_INVOKABLE int saveCourse(KxCourseDetails* course_details);
    // Which file the last failed saveCourse could not save and why ("三角形.pptx: 原文件不存在"),
    // where its step has one to name; empty otherwise.
    // Gives the saver the templates the stores chose for the lesson being edited.
    static void chooseFromStores(KxCourseSaver& saver);
    Q_INVOKABLE QString saveFailure() const { return m_saveFailure; }
    // Makes a listed lesson current and loads its material configuration into the courseware
    // list and the stores' chosen templates.
    Q_INVOKABLE void changeCurrentCourse(KxCourseDetails* course_details);
    Q_INVOKABLE void addCurrentCourse();
    // Deletes the current lesson's rows from the database; the list and currentCourse stay.
    Q_INVOKABLE void removeCurrentCourse();
    // Deletes a lesson: in the cloud first when it is the signed-in account's own and registered
    // there, then from this list and the tables. courseStatus tells the outcome.
    Q_INVOKABLE void removeCourse(KxCourseDetails* course_details);
    Q_INVOKABLE void changeFavorite(KxCourseDetails* course_details);
    // Copies an edited lesson's fields into the row of its id, or lists a copy and clears
    // currentCourse.
    Q_INVOKABLE void updateCourse(KxCourseDetails* course_details);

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
    // The first row of the id; -1 for none.
    int indexOfId(const QUuid& id) const;
    LessonPtr at(int row) const { return m_rows.value(row); }
    // The lesson of a row without a copy of its pointer, for the view's sorting; null outside.
    const KxCourseDetails* lessonAt(int row) const
    {
        return row >= 0 && row < m_rows.size() ? m_rows.at(row).data() : nullptr;
    }
    // Deletes a listed lesson's rows of the signed-in account's tables and then removes its row of
    // the list. False (the lesson stays listed) when it is not listed or its rows stay.
    bool RemoveLesson(const KxCourseDetails* lesson);

    // The time createCourse names a lesson after; the local time unless a test sets another.
    void setClock(Clock clock);

public slots:
    void setCourseStatus(const QString& courseStatus);

signals:
    void courseStatusChanged(QString courseStatus);

private:
    explicit KxCourseModel(QObject* parent = nullptr);
    void removeById(const QUuid& id);
    void forgetRowIndex() { m_rowIndexValid = false; }

    LessonPtr m_currentCourse;
    KxOriginalCoursewareModel* m_originalCoursewares; // owned, deleted first by the destructor
    KxLessonTransfers* m_transfers = nullptr; // a child
    QString m_courseStatus;
    QString m_saveFailure;
    QList<LessonPtr> m_rows;
    Clock m_clock;
    // The first row of each id, built on demand; any removal or change of a row's id drops it.
    mutable QHash<QUuid, int> m_rowOfId;
    mutable bool m_rowIndexValid = false;
};
