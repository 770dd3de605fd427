#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class KxCourseDetails;
class KxCourseModel;

// What the program waits for of the lesson list's transfers, in the teacher's words for the
// window's bar: one "正在上传 <lesson>" or "正在下载 <lesson>" for each listed lesson whose
// upload or download runs, in the list's order and joined with "; "; empty while none runs. It
// follows the list's rows and each row's upload state. GUI thread only.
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
    // Watches the rows the list has now, then updates the text.
    void follow();
    void update();

    KxCourseModel* m_lessons; // borrowed, see the constructor
    QList<QPointer<KxCourseDetails>> m_watched;
    QString m_text;
};
