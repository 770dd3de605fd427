/*
 * Gives indicator items a base whose reading ignores the object, so a name written by ToJson comes
 * back only through a subclass's FromJson or through setName.
 */
#include "templates/kxindicatorgeneralitem.h"

KxIndicatorGeneralItem::KxIndicatorGeneralItem(QObject* parent)
    : QObject(parent)
{
}

void KxIndicatorGeneralItem::FromJson(const QJsonObject&) { }

QJsonObject KxIndicatorGeneralItem::ToJson()
{
    return QJsonObject { { QStringLiteral("name"), m_name } };
}

void KxIndicatorGeneralItem::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged(m_name);
}
