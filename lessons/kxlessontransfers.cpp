/*
 * Keeps one text that names the lessons now uploading or downloading, built from the rows of the
 * lesson model. The model's row and reset signals decide which lessons are watched, and a watched
 * lesson's change of state or name can lead to update, which rebuilds the text from the rows and
 * emits textChanged only if it differs. m_rowsOf counts the rows of each watched lesson; m_running
 * holds the lessons named at the last update, so that other changes can be passed over.
 */
#include "lessons/kxlessontransfers.h"

#include "lessons/kxcoursedetails.h"
#include "lessons/kxcoursemodel.h"

#include <QStringList>

#include <utility>

namespace {

// The row says 上传中… from the upload's status as soon as the upload begins, before its state
// follows (the cloud registers the lesson first); the bar names it from the same moment.
bool uploads(const KxCourseDetails& lesson)
{
    return lesson.uploadState() == KxCourseDetails::kUploading
        || lesson.uploadStatus() == KxCourseDetails::kUploading;
}

bool runs(const KxCourseDetails& lesson)
{
    return uploads(lesson) || lesson.uploadState() == KxCourseDetails::kDownloadIng;
}

} // namespace

KxLessonTransfers::KxLessonTransfers(KxCourseModel* lessons, QObject* parent)
    : QObject(parent)
    , m_lessons(lessons)
{
    connect(lessons, &QAbstractItemModel::rowsInserted, this, &KxLessonTransfers::watchRows);
    connect(lessons, &QAbstractItemModel::rowsAboutToBeRemoved, this, &KxLessonTransfers::unwatchRows);
    // The rebuild waits until the rows are gone: while they are about to be removed the model
    // still has them, and update would name them again. m_runningRemoved carries the finding from
    // one signal to the other.
    connect(lessons, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (std::exchange(m_runningRemoved, false))
            update();
    });
    connect(lessons, &QAbstractItemModel::modelAboutToBeReset, this, &KxLessonTransfers::unwatchAll);
    connect(lessons, &QAbstractItemModel::modelReset, this, &KxLessonTransfers::watchAll);
    watchAll();
}

void KxLessonTransfers::watchRows(const QModelIndex&, int first, int last)
{
    bool running = false;
    for (int row = first; row <= last; ++row) {
        KxCourseDetails* lesson = m_lessons->at(row).data();
        if (!lesson)
            continue;
        watch(lesson);
        running = running || runs(*lesson);
    }
    if (running)
        update();
}

void KxLessonTransfers::unwatchRows(const QModelIndex&, int first, int last)
{
    for (int row = first; row <= last; ++row) {
        KxCourseDetails* lesson = m_lessons->at(row).data();
        if (!lesson)
            continue;
        // Asks whether the present text names the lesson, which is what makes a rebuild necessary.
        m_runningRemoved = m_runningRemoved || m_running.contains(lesson);
        unwatch(lesson);
    }
}

void KxLessonTransfers::watchAll()
{
    for (int row = 0; row < m_lessons->rowCount(); ++row) {
        if (KxCourseDetails* lesson = m_lessons->at(row).data())
            watch(lesson);
    }
    update();
}

void KxLessonTransfers::unwatchAll()
{
    // Drops the connections whatever the row counts say; watchAll counts again from zero after the
    // reset.
    for (auto it = m_rowsOf.cbegin(); it != m_rowsOf.cend(); ++it)
        disconnect(it.key(), nullptr, this, nullptr);
    m_rowsOf.clear();
}

void KxLessonTransfers::watch(KxCourseDetails* lesson)
{
    // A new entry starts at 0. A lesson in two rows reaches 2 but is connected once, or each
    // signal would run its slot twice.
    if (m_rowsOf[lesson]++ > 0)
        return;
    connect(lesson, &KxCourseDetails::uploadStateChanged, this, &KxLessonTransfers::stateChanged);
    connect(lesson, &KxCourseDetails::uploadStatusChanged, this, &KxLessonTransfers::stateChanged);
    connect(lesson, &KXEvaluationAttribute::courseNameChanged, this, &KxLessonTransfers::nameChanged);
    connect(lesson, &KXEvaluationAttribute::nameChanged, this, &KxLessonTransfers::nameChanged);
}

void KxLessonTransfers::unwatch(KxCourseDetails* lesson)
{
    const auto it = m_rowsOf.find(lesson);
    // The decrement changes the stored count: 2 becomes 1 and the connections stay, 1 becomes 0
    // and the lesson is let go.
    if (it == m_rowsOf.end() || --it.value() > 0)
        return;
    m_rowsOf.erase(it);
    disconnect(lesson, nullptr, this, nullptr);
}

void KxLessonTransfers::stateChanged()
{
    const auto* lesson = qobject_cast<const KxCourseDetails*>(sender());
    // runs catches a transfer that begins; m_running catches one that has just ended, for which
    // runs is already false.
    if (lesson && (runs(*lesson) || m_running.contains(lesson)))
        update();
}

void KxLessonTransfers::nameChanged()
{
    const auto* lesson = qobject_cast<const KxCourseDetails*>(sender());
    if (lesson && m_running.contains(lesson))
        update();
}

void KxLessonTransfers::update()
{
    QStringList running;
    m_running.clear();
    // Named as its row names it.
    const auto nameOf = [](const KxCourseDetails& lesson) {
        return lesson.courseName().isEmpty() ? lesson.name() : lesson.courseName();
    };
    for (int row = 0; row < m_lessons->rowCount(); ++row) {
        const KxCourseDetails* lesson = m_lessons->lessonAt(row);
        if (!lesson || !runs(*lesson))
            continue;
        m_running.insert(lesson);
        if (uploads(*lesson))
            running << QStringLiteral("正在上传 ") + nameOf(*lesson);
        else
            running << QStringLiteral("正在下载 ") + nameOf(*lesson);
    }
    const QString text = running.join(QStringLiteral("; "));
    // One upload can signal both its status and its state; the second rebuild then gives the same
    // text and nothing is emitted.
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}
