#pragma once

#include <QObject>

class KXRecord;

// The record filter of an evaluation's time line. Each value 0 lets everything through;
// typefilter keeps one kind of record (1 marks, 2 segments), markfilter only flagged records,
// rolefilter only marks whose activity role is rolefilter - 1. Changing a value does not run the
// filter; the evaluation model's reDealFilter does.
class KXNodeFilter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int typefilter READ typefilter WRITE setTypefilter NOTIFY typefilterChanged)
    Q_PROPERTY(int markfilter READ markfilter WRITE setMarkfilter NOTIFY markfilterChanged)
    Q_PROPERTY(int rolefilter READ rolefilter WRITE setRolefilter NOTIFY rolefilterChanged)
public:
    explicit KXNodeFilter(QObject* parent = nullptr);

    int typefilter() const { return m_typefilter; }
    int markfilter() const { return m_markfilter; }
    int rolefilter() const { return m_rolefilter; }

    // Takes the three values without emitting anything.
    void copyValuesFrom(const KXNodeFilter& other);
    // Sets the three values to 0 through the setters (each emits when it changes).
    void reset();
    // Whether the record passes the filter.
    bool accepts(KXRecord& record) const;

public slots:
    void setTypefilter(int type);
    void setMarkfilter(int mark);
    void setRolefilter(int role);

signals:
    void typefilterChanged(int type);
    void markfilterChanged(int mark);
    void rolefilterChanged(int role);

private:
    int m_typefilter = 0;
    int m_markfilter = 0;
    int m_rolefilter = 0;
};
