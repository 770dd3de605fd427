#pragma once

#include "templates/kxindicatoritemlistmodel.h"

#include <QJsonArray>

// The second-level criteria of one first-level criterion, role 257 "secondLevelIndicatorItem".
class KxSecondLevelEvaluationIndicatorModel : public KxIndicatorItemListModel {
    Q_OBJECT
public:
    explicit KxSecondLevelEvaluationIndicatorModel(QObject* parent = nullptr);

    // Appends one criterion per element (an element that is not an object reads as an empty one).
    void FromJson(const QJsonArray& array);
    QJsonArray ToJson() const;

    // Appends a criterion with an empty name and score 10.
    Q_INVOKABLE void add();
    // Removes the row and releases its criterion; an index outside the list does nothing.
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE int count() const;
};
