#pragma once

#include "templates/kxindicatorgeneralitem.h"

// One lesson segment of the account's segment indicator set: a name only.
class KxSegmentIndicatorItem : public KxIndicatorGeneralItem {
    Q_OBJECT
public:
    explicit KxSegmentIndicatorItem(QObject* parent = nullptr)
        : KxIndicatorGeneralItem(parent)
    {
    }
};
