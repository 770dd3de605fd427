/*
 * Writes board data into the marks' records and works out which of them hold media, from the board
 * data text first and then from the clip lists.
 */
#include "evaluation/kxevaluationboard.h"

#include "evaluation/kxavrecordmodel.h"
#include "evaluation/kxevaluationmarks.h"
#include "evaluation/kxrecord.h"

KxEvaluationBoard::KxEvaluationBoard(const KxEvaluationMarks* marks)
    : m_marks(marks)
{
}

void KxEvaluationBoard::setRecordData(const QString& guidFlag, const QString& data) const
{
    // Only the first record with that flag is changed; an unknown flag changes nothing.
    for (const KxEvaluationMarks::RecordPtr& record : m_marks->records()) {
        if (record->guidFlag() == guidFlag) {
            record->setMutidata(data);
            return;
        }
    }
}

void KxEvaluationBoard::checkMedia() const
{
    for (const KxEvaluationMarks::RecordPtr& record : m_marks->records()) {
        // A plain text search, not a parse: "count":12, does not contain the fragment, so that
        // record counts as media without a look at its clips.
        if (!record->mutidata().contains(QLatin1String("\"count\":0,"))) {
            record->setIsMedia(true);
            continue;
        }
        record->setIsMedia(false);
        if (record->videoRecord()->rowCount() > 0) {
            record->setIsMedia(true);
            continue;
        }
        record->setIsMedia(false);
        record->setIsMedia(record->audioRecord()->rowCount() > 0);
    }
}
