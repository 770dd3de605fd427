#pragma once

#include <QString>

// One entry of the seat statistics: a student, a group or the whole class taking part in the
// activity of a mark at a second of the lesson.
struct KXSeatsStatisticalItem {
    // The seat's student number, or a special number of KXSeatsTrackStatisticalModel.
    int studentNumber = 0;
    // From the evaluation's seating chart; empty for the special numbers and unknown seats.
    QString studentName;
    int timeTick = 0;
    // The first-level type of the mark's activity.
    QString actionType;
};
