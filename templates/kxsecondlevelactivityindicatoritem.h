#pragma once

#include "templates/kxindicatorgeneralitem.h"

// A second-level activity: a name only, written as {"name": ...}.
class KxSecondLevelActivityIndicatorItem : public KxIndicatorGeneralItem {
    Q_OBJECT
public:
    explicit KxSecondLevelActivityIndicatorItem(QObject* parent = nullptr)
        : KxIndicatorGeneralItem(parent)
    {
    }
};
