/*
 * Keeps the values behind one courseware tile. Each setter stores and announces a value only when
 * it differs, so bindings that write back what they were told come to rest.
 */
#include "lessons/kxcoursewareresourseitem.h"

#include "lessons/kxmaterialconfig.h"

KXCoursewareResourseItem::KXCoursewareResourseItem(QObject* parent)
    : QObject(parent)
    , m_path(KxMaterialConfig::originalCoursewaresKey)
{
}

QJsonObject KXCoursewareResourseItem::ToJson() const
{
    // Neither url nor index is part of the stored form, and a tile for adding a file has none at
    // all.
    if (m_type != kFile)
        return QJsonObject();
    return QJsonObject { { QStringLiteral("name"), m_name }, { QStringLiteral("path"), m_path } };
}

void KXCoursewareResourseItem::setType(int type)
{
    if (type == m_type)
        return;
    // Stored before the signal, so a connected slot already reads the new type.
    m_type = type;
    emit typeChanged(type);
}

void KXCoursewareResourseItem::setUrl(const QUrl& url)
{
    if (url == m_url)
        return;
    m_url = url;
    emit urlChanged(url);
}

void KXCoursewareResourseItem::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged(name);
}

void KXCoursewareResourseItem::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    emit pathChanged(path);
}

void KXCoursewareResourseItem::setIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    emit indexChanged(index);
}
