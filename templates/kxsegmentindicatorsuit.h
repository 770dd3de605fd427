#pragma once

#include "templates/kxindicatoritemlistmodel.h"

#include <QJsonDocument>

// The account's segment names as a list model, role 257 "segmentIndicatorItem". Its document, the
// cloud's text stored as received, is a JSON array of objects whose "name" is one segment's name.
class KxSegmentIndicatorSuit : public KxIndicatorItemListModel {
    Q_OBJECT
public:
    explicit KxSegmentIndicatorSuit(QObject* parent = nullptr);

    // Removes every row, announced, when there are any.
    void Clear();
    // For an array document: the rows held are removed, announced, then one segment per element is
    // appended, each announced. Any other document changes nothing.
    void FromJson(const QJsonDocument& document);
};
