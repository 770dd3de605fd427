#pragma once

#include <QHash>
#include <QModelIndex>
#include <QObject>
#include <QSet>
#include <QString>

class KxCourseDetails;
class KxCourseModel;

// What the program waits for of the lesson list's transfers, in the teacher's words for the
// window's bar: one "正在上传 <lesson>" or "正在下载 <lesson>" for each listed lesson whose
// upload or download runs, in the list's order and joined with "; "; empty while none runs. It
// follows the list's rows and each row's upload state. GUI thread only.
//
// A list of ten thousand lessons is filled row by row, so a row's arrival or departure costs only
// that row, and the text is built again only when a lesson that runs, or ran, is concerned.
class KxLessonTransfers : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
public:
    // `lessons` is borrowed and outlives this object (its owner).
    explicit KxLessonTransfers(KxCourseModel* lessons, QObject* parent = nullptr);

    QString text() const { return m_text; }

signals:
    void textChanged(QString text);

private:
    void watchRows(const QModelIndex& parent, int first, int last);
    void unwatchRows(const QModelIndex& parent, int first, int last);
    void watchAll();
    void unwatchAll();
    void watch(KxCourseDetails* lesson);
    void unwatch(KxCourseDetails* lesson);
    void stateChanged();
    void nameChanged();
    // Builds the text from the rows, and the set of lessons that run.
    void update();

    KxCourseModel* m_lessons; // borrowed, see the constructor
    // Each watched lesson and the number of rows that hold it; every one is held by a row, so
    // alive while it is here.
    QHash<KxCourseDetails*, int> m_rowsOf;
    QSet<const KxCourseDetails*> m_running;
    // Set while rows that hold a running lesson are being removed: the text changes once they left.
    bool m_runningRemoved = false;
    QString m_text;
};
