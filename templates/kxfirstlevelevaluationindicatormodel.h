#pragma once

#include "templates/kxindicatoritemlistmodel.h"

#include <QJsonArray>

class KxFirstLevelEvaluationIndicatorItem;

// The first-level criteria of an evaluation indicator set, role 257 "firstLevelIndicatorItem".
class KxFirstLevelEvaluationIndicatorModel : public KxIndicatorItemListModel {
    Q_OBJECT
public:
    explicit KxFirstLevelEvaluationIndicatorModel(QObject* parent = nullptr);

    // Appends one criterion per element, each announced; nothing held is removed first.
    void FromJson(const QJsonArray& array);
    QJsonArray ToJson() const;

    // Appends a criterion with an empty name and an empty second-level model.
    Q_INVOKABLE void add();
    // Removes the row and releases its criterion; an index outside the list does nothing.
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE int count() const;
    // The criterion at index; null outside the list.
    Q_INVOKABLE KxFirstLevelEvaluationIndicatorItem* get(int index) const;
};
