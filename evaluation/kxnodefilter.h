#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QVector>

class KXRecord;

// The record filter of an evaluation's time line. Each value 0 lets everything through;
// typefilter keeps one kind of record (1 marks, 2 segments), markfilter only flagged records,
// rolefilter only marks whose activity role is rolefilter - 1. Changing a value does not run the
// filter; the evaluation model's reDealFilter does (apply).
//
// The filter of the model also keeps how many marks of its time line pass, so that a new mark
// at the end is filtered alone: the passing marks carry filterNum 1..n in row order after apply,
// admit and dropped alike (marks that fail keep the number they had).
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

    using Records = QVector<QSharedPointer<KXRecord>>;
    // Sets every record's filter state and numbers the passing marks; the number of rows that pass.
    int apply(const Records& records);
    // The filter state of a mark appended after the rows of the time line, numbered after the
    // passing marks before it; whether it passes. One record, whatever the length of the lesson.
    bool admit(KXRecord& record);
    // `removed` left `records` at `row`: the passing marks after it move up by one number.
    void dropped(const Records& records, int row, const KXRecord& removed);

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
    // The marks of the time line that pass, as apply, admit and dropped left them.
    int m_passingMarks = 0;
};
