#pragma once

#include <QObject>

// A second-level indicator of the overall evaluation with the score given; 0 or below counts
// as not scored.
class KXOverallEvaluationSmallItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(int score READ score WRITE setScore NOTIFY scoreChanged)
public:
    explicit KXOverallEvaluationSmallItem(QObject* parent);

    QString name() const { return m_name; }
    int score() const { return m_score; }

public slots:
    void setName(QString name);
    void setScore(int score);

signals:
    void nameChanged(QString name);
    void scoreChanged(int score);

private:
    QString m_name;
    int m_score = 0;
};
