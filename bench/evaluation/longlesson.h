#pragma once

#include "evaluation/kxevaluationmodel.h"
#include "evaluation/kxrecord.h"

// The time line of a long lesson: five records a second on every second but those ending in 0, a
// segment every 40 records, `records` in all. Returns the second after the last record.
inline int fillLongLesson(KXEvaluationModel& model, int records)
{
    int second = 1;
    for (int made = 0; made < records; ++second) {
        if (second % 10 == 0)
            continue;
        model.setTickCount(second);
        for (int k = 0; k < 5 && made < records; ++k, ++made) {
            if (made % 40 == 39) {
                model.insertSegment(QStringLiteral("环节%1").arg(made / 40));
                continue;
            }
            model.add();
            model.recordAt(model.currentIndex())->activity().setRole(made % 3);
        }
    }
    return second;
}
