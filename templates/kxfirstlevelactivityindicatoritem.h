#pragma once

#include "templates/kxindicatorgeneralitem.h"
#include "templates/kxownershipregistry.h"

class KxSecondLevelActivityIndicatorSuit;

// A first-level activity: name, mark, the kind of activity (-1 when none was given) and an optional
// suit of second-level activities, which it owns.
// Document form: {"name": string, "isMarked": bool, "type": int[, "secondClassIndicatorSuit": suit]}.
class KxFirstLevelActivityIndicatorItem : public KxIndicatorGeneralItem, public KxItemHolder {
    Q_OBJECT
    Q_PROPERTY(bool isMarked READ isMarked WRITE setIsMarked NOTIFY isMarkedChanged)
    Q_PROPERTY(int type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QObject* secondLevelIndicatorSuit READ secondLevelIndicatorSuit WRITE
            setSecondLevelIndicatorSuit NOTIFY secondLevelIndicatorSuitChanged)
public:
    explicit KxFirstLevelActivityIndicatorItem(QObject* parent = nullptr);
    ~KxFirstLevelActivityIndicatorItem() override;

    // "isMarked" is read only when present; "type" reads as 0 when absent; a present
    // "secondClassIndicatorSuit" replaces the held suit by a new one read from it.
    void FromJson(const QJsonObject& object) override;
    QJsonObject ToJson() override;

    bool isMarked() const { return m_isMarked; }
    int type() const { return m_type; }
    QObject* secondLevelIndicatorSuit() const;

public slots:
    void setIsMarked(bool isMarked);
    void setType(int type);
    // Takes over a KxSecondLevelActivityIndicatorSuit (from the item that held it, if any); the
    // suit held before is deleted later. Null drops the suit; any other object is refused.
    void setSecondLevelIndicatorSuit(QObject* secondLevelIndicatorSuit);

signals:
    void isMarkedChanged(bool isMarked);
    void typeChanged(int type);
    void secondLevelIndicatorSuitChanged(QObject* secondLevelIndicatorSuit);

protected:
    void surrender(QObject* item) override;

private:
    bool m_isMarked = false;
    int m_type = -1;
    KxSecondLevelActivityIndicatorSuit* m_suit = nullptr;
};
