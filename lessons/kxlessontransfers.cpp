#include "lessons/kxlessontransfers.h"

#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursemodel.h"

#include <QStringList>

KxLessonTransfers::KxLessonTransfers(KxCourseModel* lessons, QObject* parent)
    : QObject(parent)
    , m_lessons(lessons)
{
    connect(lessons, &QAbstractItemModel::rowsInserted, this, &KxLessonTransfers::follow);
    connect(lessons, &QAbstractItemModel::rowsRemoved, this, &KxLessonTransfers::follow);
    connect(lessons, &QAbstractItemModel::modelReset, this, &KxLessonTransfers::follow);
    follow();
}

void KxLessonTransfers::follow()
{
    // A list of a few dozen lessons: watched anew at each change of its rows, so that a lesson
    // that left the list (while still held elsewhere) no longer counts.
    for (const QPointer<KxCourseDetails>& lesson : qAsConst(m_watched)) {
        if (lesson)
            disconnect(lesson, nullptr, this, nullptr);
    }
    m_watched.clear();
    for (int row = 0; row < m_lessons->rowCount(); ++row) {
        KxCourseDetails* lesson = m_lessons->at(row).data();
        if (!lesson)
            continue;
        m_watched.append(lesson);
        connect(lesson, &KxCourseDetails::uploadStateChanged, this, &KxLessonTransfers::update);
        connect(lesson, &KXEvaluationAttribute::courseNameChanged, this, &KxLessonTransfers::update);
        connect(lesson, &KXEvaluationAttribute::nameChanged, this, &KxLessonTransfers::update);
    }
    update();
}

void KxLessonTransfers::update()
{
    QStringList running;
    // Named as its row names it.
    const auto nameOf = [](const KxCourseDetails& lesson) {
        return lesson.courseName().isEmpty() ? lesson.name() : lesson.courseName();
    };
    for (const QPointer<KxCourseDetails>& lesson : qAsConst(m_watched)) {
        if (!lesson)
            continue;
        if (lesson->uploadState() == KxCourseDetails::kUploading)
            running << QStringLiteral("正在上传 ") + nameOf(*lesson);
        else if (lesson->uploadState() == KxCourseDetails::kDownloadIng)
            running << QStringLiteral("正在下载 ") + nameOf(*lesson);
    }
    const QString text = running.join(QStringLiteral("; "));
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}
