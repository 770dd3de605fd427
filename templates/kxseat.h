#pragma once

#include <QString>

// One seat of a seating chart; a default seat is blank and holds nobody.
struct KXSeat {
    bool isBlank = true;
    // The student's number in the chart; 0 for a default seat.
    int number = 0;
    QString name;
    // Integer codes the interface shows.
    int sex = 0;
    int level = 0;
    // Actions the observer has marked for this student during an evaluation.
    int actionCount = 0;
};
