/*
 * Creates the page's video, audio and text lists once, with the page as their parent, and
 * announces a new URL or board data only when the value differs.
 */
#include "evaluation/kxcoursewarepage.h"

KXCoursewarePage::KXCoursewarePage(const QUuid& courseId, QObject* parent)
    : QObject(parent)
    , m_lists(KxItemMediaLists::create(this, courseId))
{
}

void KXCoursewarePage::setUrl(QUrl url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged(url);
}

void KXCoursewarePage::setBoardData(QString boardData)
{
    if (m_boardData == boardData)
        return;
    m_boardData = boardData;
    emit boardDataChanged(boardData);
}
