/*
 * Keeps an ordered list of first-level activity items and converts it to and from a JSON array. An
 * item made here is claimed in KxOwnershipRegistry before it enters m_items; it leaves by being
 * disposed of, or through surrender, which only drops the pointer. Clear and the private Add
 * change the list silently, so that FromJson can combine them under a single signal.
 */
#include "templates/kxactivityindicator.h"

#include "templates/kxfirstlevelactivityindicatoritem.h"
#include "templates/kxtemplatefilereader.h"

#include <QJsonArray>

KxActivityIndicator::KxActivityIndicator(QObject* parent)
    : KxIndicatorGeneralAttribute(parent)
{
}

KxActivityIndicator::~KxActivityIndicator()
{
    Clear();
}

void KxActivityIndicator::FromJson(const QJsonDocument& document)
{
    Clear();
    const QJsonArray elements = document.array();
    for (const QJsonValue& element : elements)
        Add(element.toObject());
    emit firstClassIndicatorSuitChanged(m_items);
}

QJsonDocument KxActivityIndicator::ToJson()
{
    QJsonArray elements;
    // The unchecked cast relies on m_items holding nothing but first-level items: both add methods
    // create that type and exchangeList is instantiated for it.
    for (QObject* item : qAsConst(m_items))
        elements.append(static_cast<KxFirstLevelActivityIndicatorItem*>(item)->ToJson());
    return QJsonDocument(elements);
}

void KxActivityIndicator::LoadFromFile(const QString& path)
{
    QJsonDocument document;
    // FromJson, which clears the set first, runs only after a successful read, so a failed load
    // costs no items.
    if (KxTemplateFileReader::read(path, KxTemplateFileReader::Shape::Array,
            QStringLiteral("KxActivityIndicator::LoadFromFile"), QStringLiteral("活动指标文件不存在"),
            document))
        FromJson(document);
}

void KxActivityIndicator::Clear()
{
    // The member list is emptied before the first dispose, so code that looks at it meanwhile
    // finds no item that is on its way out.
    const QList<QObject*> items = std::exchange(m_items, {});
    for (QObject* item : items)
        KxOwnershipRegistry::dispose(this, item);
}

void KxActivityIndicator::add()
{
    auto* item = new KxFirstLevelActivityIndicatorItem;
    KxOwnershipRegistry::claim(this, item);
    m_items.append(item);
    emit firstClassIndicatorSuitChanged(m_items);
}

void KxActivityIndicator::remove(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    KxOwnershipRegistry::dispose(this, m_items.takeAt(index));
    emit firstClassIndicatorSuitChanged(m_items);
}

void KxActivityIndicator::setFirstClassIndicatorSuit(const QList<QObject*>& firstClassIndicatorSuit)
{
    if (KxOwnershipRegistry::exchangeList<KxFirstLevelActivityIndicatorItem>(
            this, m_items, firstClassIndicatorSuit))
        emit firstClassIndicatorSuitChanged(m_items);
}

void KxActivityIndicator::surrender(QObject* item)
{
    // Nothing is disposed of here, since the item lives on outside this set. An item that is not
    // listed gives a count of 0 and no signal.
    if (m_items.removeAll(item) > 0)
        emit firstClassIndicatorSuitChanged(m_items);
}

void KxActivityIndicator::Add(const QJsonObject& first_level_indicator_item)
{
    auto* item = new KxFirstLevelActivityIndicatorItem;
    KxOwnershipRegistry::claim(this, item);
    item->FromJson(first_level_indicator_item);
    m_items.append(item);
}
