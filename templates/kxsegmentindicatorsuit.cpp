/*
 * Fills a list model with segment names from a JSON array, one row per element.
 */
#include "templates/kxsegmentindicatorsuit.h"

#include "templates/kxsegmentindicatoritem.h"

#include <QJsonArray>
#include <QJsonObject>

KxSegmentIndicatorSuit::KxSegmentIndicatorSuit(QObject* parent)
    : KxIndicatorItemListModel(QByteArrayLiteral("segmentIndicatorItem"), parent)
{
}

void KxSegmentIndicatorSuit::Clear()
{
    clearItems();
}

void KxSegmentIndicatorSuit::FromJson(const QJsonDocument& document)
{
    // Checked before clearing, so a null document leaves the rows as they are, while an empty
    // array passes and empties the list.
    if (!document.isArray())
        return;
    clearItems();
    const QJsonArray elements = document.array();
    for (const QJsonValue& element : elements) {
        const auto item = makeItem<KxSegmentIndicatorItem>();
        item->setName(element.toObject().value(QStringLiteral("name")).toString());
        appendItem(item);
    }
}
