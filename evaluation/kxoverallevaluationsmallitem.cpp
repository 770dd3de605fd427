/*
 * Holds the name, score and highest points of one criterion, and keeps the score within its limits
 * whichever of the two numbers changes.
 */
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
    score = qMax(score, 0);
    if (m_points > 0)
        score = qMin(score, m_points);
    if (m_score == score)
        return;
    m_score = score;
    emit scoreChanged(score);
}

void KXOverallEvaluationSmallItem::setPoints(int points)
{
    points = qMax(points, 0);
    if (m_points == points)
        return;
    m_points = points;
    emit pointsChanged(points);
    // Applies the new limit to the standing score: lowering the points from 10 to 5 turns a score
    // of 8 into 5 and emits scoreChanged after pointsChanged.
    setScore(m_score);
}
