/*
 * Stores a first-level activity's mark, type and optional owned suit, and maps them to a JSON
 * object along with the name kept by the base. The setters signal only real changes. The suit
 * pointer can change by reading, by the setter or by surrender, and each of these paths announces
 * the new value.
 */
#include "templates/kxfirstlevelactivityindicatoritem.h"

#include "templates/kxsecondlevelactivityindicatorsuit.h"

namespace {
// Shared by reading and writing so that both use one spelling, which differs from the property
// name secondLevelIndicatorSuit.
const QString kSuitKey = QStringLiteral("secondClassIndicatorSuit");
}

KxFirstLevelActivityIndicatorItem::KxFirstLevelActivityIndicatorItem(QObject* parent)
    : KxIndicatorGeneralItem(parent)
{
}

KxFirstLevelActivityIndicatorItem::~KxFirstLevelActivityIndicatorItem()
{
    KxOwnershipRegistry::release(this, m_suit);
    delete m_suit;
}

void KxFirstLevelActivityIndicatorItem::FromJson(const QJsonObject& object)
{
    setName(object.value(QStringLiteral("name")).toString());
    if (object.contains(QStringLiteral("isMarked")))
        setIsMarked(object.value(QStringLiteral("isMarked")).toBool());
    // An absent type becomes 0, so a new item at -1 that reads an empty object ends at 0, while
    // its mark stays as it was.
    setType(object.value(QStringLiteral("type")).toInt());
    // Presence alone decides: without the key the held suit stays, while a null value still
    // replaces it with a suit read from an empty object.
    if (object.contains(kSuitKey)) {
        // The old suit is disposed of before its pointer is overwritten, and the signal waits
        // until the new one is filled, so listeners never receive a half-read suit.
        KxOwnershipRegistry::dispose(this, m_suit);
        m_suit = new KxSecondLevelActivityIndicatorSuit;
        KxOwnershipRegistry::claim(this, m_suit);
        m_suit->FromJson(object.value(kSuitKey).toObject());
        emit secondLevelIndicatorSuitChanged(m_suit);
    }
}

QJsonObject KxFirstLevelActivityIndicatorItem::ToJson()
{
    QJsonObject object = KxIndicatorGeneralItem::ToJson();
    object.insert(QStringLiteral("isMarked"), m_isMarked);
    object.insert(QStringLiteral("type"), m_type);
    // Leaving the key out keeps "no suit" distinct from an empty suit when the object is read
    // back.
    if (m_suit)
        object.insert(kSuitKey, m_suit->ToJson());
    return object;
}

QObject* KxFirstLevelActivityIndicatorItem::secondLevelIndicatorSuit() const
{
    return m_suit;
}

void KxFirstLevelActivityIndicatorItem::setIsMarked(bool isMarked)
{
    if (m_isMarked == isMarked)
        return;
    m_isMarked = isMarked;
    emit isMarkedChanged(m_isMarked);
}

void KxFirstLevelActivityIndicatorItem::setType(int type)
{
    if (m_type == type)
        return;
    m_type = type;
    emit typeChanged(m_type);
}

void KxFirstLevelActivityIndicatorItem::setSecondLevelIndicatorSuit(QObject* secondLevelIndicatorSuit)
{
    auto* suit = qobject_cast<KxSecondLevelActivityIndicatorSuit*>(secondLevelIndicatorSuit);
    // A failed cast also gives null, so this test keeps an object of the wrong type from dropping
    // the suit as a deliberate null does.
    if (secondLevelIndicatorSuit && !suit)
        return;
    if (KxOwnershipRegistry::exchange(this, m_suit, suit))
        emit secondLevelIndicatorSuitChanged(m_suit);
}

void KxFirstLevelActivityIndicatorItem::surrender(QObject* item)
{
    if (item != m_suit)
        return;
    m_suit = nullptr;
    emit secondLevelIndicatorSuitChanged(nullptr);
}
