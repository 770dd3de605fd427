#include "evaluation/kxoverallevaluationsmallitem.h"

KXOverallEvaluationSmallItem::KXOverallEvaluationSmallItem(QObject* parent)
    : QObject(parent)
{
}

void KXOverallEvaluationSmallItem::setName(QString name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged(name);
}

void KXOverallEvaluationSmallItem::setScore(int score)
{
    if (m_score == score)
        return;
    m_score = score;
    emit scoreChanged(score);
}
