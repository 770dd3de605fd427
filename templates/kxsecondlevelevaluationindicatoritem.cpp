/*
 * Adds a score to a named item; reading goes through the setters, so a value that stays the same
 * sends no signal.
 */
#include "templates/kxsecondlevelevaluationindicatoritem.h"

KxSecondLevelEvaluationIndicatorItem::KxSecondLevelEvaluationIndicatorItem(QObject* parent)
    : KxIndicatorGeneralItem(parent)
{
}

void KxSecondLevelEvaluationIndicatorItem::FromJson(const QJsonObject& object)
{
    setName(object.value(QStringLiteral("name")).toString());
    // A new item starts at 10, so reading {"name": "A"} moves it to 0.
    setScore(object.value(QStringLiteral("score")).toInt());
}

QJsonObject KxSecondLevelEvaluationIndicatorItem::ToJson()
{
    QJsonObject object = KxIndicatorGeneralItem::ToJson();
    object.insert(QStringLiteral("score"), m_score);
    return object;
}

void KxSecondLevelEvaluationIndicatorItem::setScore(int score)
{
    if (m_score == score)
        return;
    m_score = score;
    emit scoreChanged(m_score);
}
