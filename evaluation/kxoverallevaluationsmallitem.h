#pragma once

#include <QObject>

// A second-level indicator of the overall evaluation with the score given; 0 counts as not
// scored. The score stays within 0 and the item's points (the full score the evaluation set gives
// it); points 0 means they are not known, and only the lower bound holds.
class KXOverallEvaluationSmallItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(int score READ score WRITE setScore NOTIFY scoreChanged)
    Q_PROPERTY(int points READ points WRITE setPoints NOTIFY pointsChanged)
public:
    explicit KXOverallEvaluationSmallItem(QObject* parent);

    QString name() const { return m_name; }
    int score() const { return m_score; }
    int points() const { return m_points; }

public slots:
    void setName(QString name);
    // Stores the score brought within 0 and points.
    void setScore(int score);
    // A negative value counts as unknown (0); a standing score above the new points is lowered.
    void setPoints(int points);

signals:
    void nameChanged(QString name);
    void scoreChanged(int score);
    void pointsChanged(int points);

private:
    QString m_name;
    int m_score = 0;
    int m_points = 0;
};
