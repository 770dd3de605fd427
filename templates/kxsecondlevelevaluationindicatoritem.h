#pragma once

#include "templates/kxindicatorgeneralitem.h"

// A second-level evaluation criterion with its score. Document form: {"name": string, "score": int}.
class KxSecondLevelEvaluationIndicatorItem : public KxIndicatorGeneralItem {
    Q_OBJECT
    Q_PROPERTY(int score READ score WRITE setScore NOTIFY scoreChanged)
public:
    explicit KxSecondLevelEvaluationIndicatorItem(QObject* parent = nullptr);

    // "score" reads as 0 when absent or not a number.
    void FromJson(const QJsonObject& object) override;
    QJsonObject ToJson() override;

    int score() const { return m_score; }

public slots:
    void setScore(int score);

signals:
    void scoreChanged(int score);

private:
    // The score of a criterion added from QML.
    int m_score = 10;
};
