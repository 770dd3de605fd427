#pragma once

#include <QString>

class KxEvaluationMarks;

// The board data of an evaluation's records: a board the page wrote goes to the record of its
// flag, and each record's media flag follows what its board holds and its clips.
// GUI thread only.
class KxEvaluationBoard {
public:
    // `marks` is borrowed and outlives this.
    explicit KxEvaluationBoard(const KxEvaluationMarks* marks);

    // Gives `data` to the first record whose guidFlag is `guidFlag`; nothing when none has it.
    void setRecordData(const QString& guidFlag, const QString& data) const;
    // Refreshes every record's media flag: a board that holds anything, or a video or an audio
    // clip, makes it media.
    void checkMedia() const;

private:
    const KxEvaluationMarks* m_marks;
};
