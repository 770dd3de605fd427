#pragma once

#include "uidriver.h"

#include <QList>
#include <QString>
#include <QStringList>

// The lesson steps of the road, through the lesson, evaluation and report pages of a program
// whose home page is shown: each step drives the page as a teacher would, checks what the page
// shows and what the program wrote to disk, and records in Facts what the later steps check
// (the report on both sides, the clip on the colleague's machine). Each step reports failures
// through Qt Test; the caller stops at the first one (QTest::currentTestFailed()).
namespace RoadLesson {

// One mark kept on the time line: its activity type and its lesson time in seconds.
struct Mark {
    QString type;
    int tick = 0;
};

struct Facts {
    QString courseName;
    QString teacherName;
    QString className;
    // What the report heads the lesson with: grade section, subject and lesson type.
    QString title;
    // The templates chosen on the lesson page.
    QString activitySet;
    QString evaluationSet;
    QString seatingChart;
    // The activity types of the activity set, in its order.
    QStringList activityTypes;
    // The lesson's folder in teacher A's data folder (res/<lesson id>/<account id>/).
    QString lessonFolder;
    // The deck's file name and how many pictures its conversion made.
    QString deckName;
    int slideCount = 0;
    // The marks left after the evaluation, in time order.
    QList<Mark> marks;
    // The seats marked (their numbers) and the action count each shows afterwards.
    QList<int> seats;
    // The clip: its file name in the record's video folder and the length it was listed with
    // (its file's own, in whole seconds).
    QString clipFile;
    int clipSeconds = 0;
    // The wall time from the start click to the stop click's answer: the longest the clip can
    // last. A loaded machine's lesson clock falls behind it. 0 where it was not measured.
    double clipWallSeconds = 0;

    // How many kept marks have this activity type.
    int marksOfType(const QString& type) const;
};

// The item lies wholly inside the outer item, or inside the window for "velmoraWindow": nothing
// of it is cut off or drawn past its frame.
void liesWithin(UiDriver& ui, const QString& item, const QString& outer);

// On the lesson page's courseware tab: opens the deck chooser, goes to the deck's folder and
// adds the deck as picked from the folder's list (the chooser stays open on a refusal); with a
// shot path, the chooser is saved there as it shows the pick.
void chooseDeck(UiDriver& ui, const QString& deckPath, const QString& shotPath = QString());

// Home page → 新建课程 → the lesson page: fields, three templates (made in the stores, one set
// copied and the copy deleted, one made the default), the deck; 保存; the files on disk and the
// lesson's row in the list. Ends on the home page.
void createLesson(
    UiDriver& ui, const QString& deckPath, const QString& dataDir, const QString& shotDir, Facts* facts);

// The lesson's row → 评课: the clock, the deck's conversion, marks of two types at known times
// (one moved, one removed), seats, a 5-second clip, finish; the record and the clip on disk.
// Ends on the evaluation page with the evaluation finished.
void evaluate(UiDriver& ui, const QString& dataDir, const QString& shotDir, Facts* facts);

// 结束 on the running evaluation page: the page asks first, naming the marks it ends with (the
// model's count), and ends the evaluation once agreed to.
void finishEvaluation(UiDriver& ui);

// On the seats tab, the current mark's track from the seat map's first seat to its second.
void trackFirstSeatToSecond(UiDriver& ui);

// Scrolls the panel (a ScrollView) until the item stands wholly inside it, as a teacher scrolls
// to a board below the panel's fold.
void scrollIntoView(UiDriver& ui, const QString& scroll, const QString& item);

// A stroke drawn with the mouse on the board (a DrawingBoard), once it is in view; true once the
// board holds `strokes` strokes.
void drawOn(UiDriver& ui, const QString& scroll, const QString& board, int dx, int dy, int strokes);

// From the finished evaluation page to the report page.
void openReport(UiDriver& ui);

// The report page shows the report of the evaluation in Facts: the pages were drawn, and their
// lesson, activity types and counts, and the model's own figures, match. Saves a screenshot.
void reportShows(UiDriver& ui, const Facts& facts, const QString& shotDir, const QString& shotName);

// ffprobe's view of a media file: the stream kinds and the length in seconds, or why it failed.
struct Probe {
    QStringList streams;
    double seconds = 0;
    QString error;
};
Probe probe(const QString& path);

// The clip, as the record brought it into this data folder, decodes: video and audio, as long
// as it was listed (within a second).
void clipPlays(const QString& dataDir, const Facts& facts);

} // namespace RoadLesson
