/*
 * Stores a courseware's values and announces changes; the setters other than setPages() return
 * early on an equal value, so a binding that writes back the same value causes no further signal.
 */
#include "evaluation/kxcourseware.h"

#include <QDebug>

KXCourseware::KXCourseware(QObject* parent)
    : QObject(parent)
{
}

QUrl KXCourseware::url() const
{
    qDebug() << "KXCourseware::url" << m_url;
    return m_url;
}

void KXCourseware::setPages(const QList<QObject*>& pages)
{
    // Pages found in both lists survive: going from A, B to B, C deletes only A.
    for (QObject* page : qAsConst(m_pages)) {
        if (!pages.contains(page))
            page->deleteLater();
    }
    m_pages = pages;
    emit pagesChanged();
}

void KXCourseware::setId(QUuid id)
{
    if (m_id == id)
        return;
    m_id = id;
    emit idChanged(id);
}

void KXCourseware::setUrl(QUrl url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged(url);
}

void KXCourseware::setName(QString name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged(name);
}

void KXCourseware::setPath(QString path)
{
    if (m_path == path)
        return;
    m_path = path;
    emit pathChanged(path);
}

void KXCourseware::setNumber(int number)
{
    if (m_number == number)
        return;
    m_number = number;
    emit numberChanged(number);
}
