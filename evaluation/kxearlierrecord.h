#pragma once

#include <QString>

class KxRecordStore;

// The lesson's finished record on disk, as the evaluation pages tell of it: its summary in the
// teacher's words ("16 个标记, 时长 07:38", read once when first asked for and again after
// forget()), what the page says of it before an evaluation starts, and the question before 结束.
// GUI thread only.
class KxEarlierRecord {
public:
    // `store` is borrowed and outlives every call.
    explicit KxEarlierRecord(const KxRecordStore* store);

    // Empty when the lesson has no finished record.
    QString summary() const;
    // The record on disk changed (a finish replaced it): the next summary() reads it again.
    void forget() { m_read = false; }
    // What the page offers: 查看 or 重新评课, or 继续 for an `interrupted` evaluation; empty when
    // the lesson has no finished record.
    QString notice(bool interrupted) const;
    // What a finish of an evaluation that holds `evaluation` keeps, and which record it replaces.
    QString finishQuestion(const QString& evaluation) const;

private:
    const KxRecordStore* m_store; // borrowed
    mutable bool m_read = false;
    mutable QString m_summary;
};
