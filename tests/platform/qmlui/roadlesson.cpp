#include "roadlesson.h"

#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// A driver call that must succeed; on failure the driver's reason.
#define RL_VERIFY(call) QVERIFY2((call), qPrintable(ui.lastError()))

namespace RoadLesson {

int Facts::marksOfType(const QString& type) const
{
    return int(std::count_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.type == type; }));
}

namespace {

    // Every conversion, cloud call and save has this long under a loaded machine.
    constexpr int kLongMs = 120000;

    QString shot(const QString& shotDir, const QString& name)
    {
        return shotDir + QLatin1Char('/') + name + QStringLiteral(".png");
    }

    // The files below a folder whose names match the filters, sorted.
    QStringList filesBelow(const QString& folder, const QStringList& nameFilters)
    {
        QStringList found;
        QDirIterator it(folder, nameFilters, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        found.sort();
        return found;
    }

    QJsonObject readJson(const QString& path)
    {
        return QJsonDocument::fromJson(TestSupport::readFile(path)).object();
    }

    // Waits until the lesson clock reads at least `seconds`; the clock counts one second a tick,
    // so the wait is for the exact value unless it is already past.
    bool clockReaches(UiDriver& ui, int seconds)
    {
        const int now = ui.property(QStringLiteral("elapsed"), QStringLiteral("tickCount")).toInt();
        if (now >= seconds)
            return true;
        return ui.waitFor(QStringLiteral("elapsed"), QStringLiteral("tickCount"), seconds,
            (seconds - now) * 1000 + kLongMs);
    }

    // Types into one field of the lesson page.
    bool fill(UiDriver& ui, const QString& field, const QString& text)
    {
        return ui.typeText(field + QStringLiteral("Input"), text);
    }

    // Chooses a label in one field of the lesson page that offers only the labels the system
    // knows (the cloud keeps such a field by its code): opens the field's list and clicks it.
    void pick(UiDriver& ui, const QString& field, const QString& label)
    {
        const QString box = field + QStringLiteral("Input");
        RL_VERIFY(ui.click(box));
        RL_VERIFY(ui.waitFor(box, "popup.opened", true));
        const QString choice = box + QStringLiteral("/") + field + QStringLiteral("Choice");
        QTRY_VERIFY_WITH_TIMEOUT(ui.count(choice) > 0, 10000);
        QStringList offered;
        for (int row = 0; row < ui.count(choice); ++row) {
            const QString path = QStringLiteral("%1#%2").arg(choice).arg(row);
            offered << ui.property(path, "text").toString();
            if (offered.last() == label) {
                RL_VERIFY(ui.click(path));
                RL_VERIFY(ui.waitFor(box, "currentText", label));
                RL_VERIFY(ui.waitFor(box, "popup.visible", false));
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("%1 offers no %2: %3").arg(field, label, offered.join(", "))));
    }

    // Makes a template in one store through its editor and waits until the store lists it.
    // `edit` fills what the template holds once the editor shows.
    template <typename Edit>
    void makeTemplate(UiDriver& ui, const QString& section, const QString& name, int listedBefore, Edit edit)
    {
        RL_VERIFY(ui.click(section + "Create"));
        RL_VERIFY(ui.waitForItem(section + "Editor"));
        RL_VERIFY(ui.typeText(section + "Name", name));
        edit();
        if (QTest::currentTestFailed())
            return;
        RL_VERIFY(ui.click(section + "Save"));
        // The cloud's answer closes the editor and the store lists the new template.
        RL_VERIFY(ui.waitFor(section + "Editor", "visible", false, kLongMs));
        RL_VERIFY(ui.waitFor(section + "List", "count", listedBefore + 1, kLongMs));
    }

    // Chooses the listed template with this name.
    void choose(UiDriver& ui, const QString& section, const QString& name)
    {
        const int rows = ui.count(section + "List/templateRow");
        for (int row = 0; row < rows; ++row) {
            const QString path = QStringLiteral("%1List/templateRow#%2").arg(section).arg(row);
            if (ui.property(path, "text").toString().endsWith(name)) {
                RL_VERIFY(ui.click(path));
                RL_VERIFY(ui.waitFor(section + "Chosen", "text", "已选: " + name));
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("%1 lists no template %2").arg(section, name)));
    }

    void makeTemplates(UiDriver& ui, const QString& shotDir, Facts* facts)
    {
        RL_VERIFY(ui.click("tabTemplates"));
        RL_VERIFY(ui.waitForItem("activityTemplatesCreate"));
        // The store of a new account holds nothing yet: each set is made here.
        const int activities = ui.property("activityTemplatesList", "count").toInt();
        const int evaluations = ui.property("evaluationTemplatesList", "count").toInt();
        const int charts = ui.property("seatsTemplatesList", "count").toInt();

        facts->activitySet = QStringLiteral("课堂活动观察");
        facts->activityTypes = QStringList { QStringLiteral("讲授"), QStringLiteral("小组讨论") };
        makeTemplate(ui, "activityTemplates", facts->activitySet, activities, [&] {
            const QString editor = QStringLiteral("activityTemplatesEditor");
            while (ui.count(editor + "/activityItem") < facts->activityTypes.size())
                RL_VERIFY(ui.click("activityTemplatesAddItem"));
            for (int i = 0; i < facts->activityTypes.size(); ++i) {
                const QString item = QStringLiteral("%1/activityItem#%2").arg(editor).arg(i);
                RL_VERIFY(ui.typeText(item + "/itemName", facts->activityTypes.at(i)));
                // The lecture is the teacher's, the discussion the students'.
                RL_VERIFY(ui.click(item + (i == 0 ? "/roleTeacher" : "/roleStudent")));
            }
            for (int i = 0; i < facts->activityTypes.size(); ++i) {
                for (const char* part : { "/itemRemove", "/roleBoth" })
                    liesWithin(
                        ui, QStringLiteral("%1/activityItem#%2%3").arg(editor).arg(i).arg(part), editor);
            }
            RL_VERIFY(ui.grab(shot(shotDir, "lesson-activity-editor")));
        });
        if (QTest::currentTestFailed())
            return;

        facts->evaluationSet = QStringLiteral("课堂教学评价");
        makeTemplate(ui, "evaluationTemplates", facts->evaluationSet, evaluations, [&] {
            const QString editor = QStringLiteral("evaluationTemplatesEditor");
            if (ui.count(editor + "/criterion") == 0)
                RL_VERIFY(ui.click("evaluationTemplatesAddItem"));
            RL_VERIFY(ui.typeText(editor + "/criterion#0/criterionName", "教学目标"));
            if (ui.count(editor + "/criterion#0/subCriterion") == 0)
                RL_VERIFY(ui.click(editor + "/criterion#0/addSubCriterion"));
            RL_VERIFY(ui.typeText(editor + "/criterion#0/subCriterion#0/subCriterionName", "目标明确"));
        });
        if (QTest::currentTestFailed())
            return;

        facts->seatingChart = QStringLiteral("四年级二班");
        makeTemplate(ui, "seatsTemplates", facts->seatingChart, charts, [&] {
            const QString editor = QStringLiteral("seatsTemplatesEditor");
            QVERIFY2(ui.count(editor + "/seat") >= 8, "the seating chart's editor shows its seats");
            RL_VERIFY(ui.click("lecternCenter"));
            // A blank seat turns into a seat at its first click and takes the name typed for it.
            const QStringList students { QStringLiteral("张三"), QStringLiteral("李四") };
            for (int i = 0; i < students.size(); ++i) {
                const QString seat = QStringLiteral("%1/seat#%2").arg(editor).arg(i);
                RL_VERIFY(ui.click(seat));
                if (!ui.property("seatsTemplatesStudentName", "enabled").toBool())
                    RL_VERIFY(ui.click(seat));
                RL_VERIFY(ui.typeText("seatsTemplatesStudentName", students.at(i)));
                RL_VERIFY(ui.waitFor(seat, "seatName", students.at(i)));
            }
            liesWithin(ui, editor + "/seat#7", editor);
            RL_VERIFY(ui.grab(shot(shotDir, "lesson-seats-editor")));
        });
        if (QTest::currentTestFailed())
            return;

        // A copy of the activity set: listed beside it under the same name, renamed, deleted.
        choose(ui, "activityTemplates", facts->activitySet);
        if (QTest::currentTestFailed())
            return;
        RL_VERIFY(ui.click("activityTemplatesCopy"));
        RL_VERIFY(ui.waitFor("activityTemplatesList", "count", activities + 2, kLongMs));
        // The copy's row may be listed a moment before its name arrives.
        int copyRow = -1;
        QStringList rows;
        const auto findCopy = [&] {
            rows.clear();
            for (int row = 0; row < activities + 2; ++row) {
                const QString path = QStringLiteral("activityTemplatesList/templateRow#%1").arg(row);
                rows << ui.property(path, "text").toString();
                if (rows.last() == facts->activitySet && !ui.property(path, "highlighted").toBool())
                    return row;
            }
            return -1;
        };
        QTRY_VERIFY2_WITH_TIMEOUT((copyRow = findCopy()) >= 0,
            qPrintable("the copy is listed beside the chosen set: " + rows.join(", ")), 30000);
        const QString copyName = facts->activitySet + QStringLiteral("（副本）");
        RL_VERIFY(ui.click(QStringLiteral("activityTemplatesList/templateRow#%1").arg(copyRow)));
        RL_VERIFY(ui.waitFor(
            QStringLiteral("activityTemplatesList/templateRow#%1").arg(copyRow), "highlighted", true));
        RL_VERIFY(ui.waitFor("activityTemplatesEdit", "enabled", true, kLongMs));
        RL_VERIFY(ui.click("activityTemplatesEdit"));
        RL_VERIFY(ui.waitForItem("activityTemplatesEditor"));
        RL_VERIFY(ui.waitFor("activityTemplatesName", "text", facts->activitySet));
        QCOMPARE(ui.count("activityTemplatesEditor/activityItem"), facts->activityTypes.size());
        RL_VERIFY(ui.typeText("activityTemplatesName", copyName));
        RL_VERIFY(ui.click("activityTemplatesSave"));
        RL_VERIFY(ui.waitFor("activityTemplatesEditor", "visible", false, kLongMs));
        // Deleted as it stands chosen after the save (the store lists its templates afresh then).
        RL_VERIFY(ui.waitFor("activityTemplatesChosen", "text", "已选: " + copyName, kLongMs));
        RL_VERIFY(ui.waitFor("activityTemplatesDelete", "enabled", true, kLongMs));
        RL_VERIFY(ui.click("activityTemplatesDelete"));
        RL_VERIFY(ui.waitFor("activityTemplatesList", "count", activities + 1, kLongMs));
        // The list is made afresh after the delete, its rows one step after its count.
        RL_VERIFY(ui.waitFor("activityTemplatesList/templateRow#0", "text", facts->activitySet, kLongMs));
        QCOMPARE(ui.property("activityTemplatesList", "count").toInt(), activities + 1);

        // The sets the lesson uses; the activity set becomes the account's default.
        choose(ui, "activityTemplates", facts->activitySet);
        choose(ui, "evaluationTemplates", facts->evaluationSet);
        choose(ui, "seatsTemplates", facts->seatingChart);
        if (QTest::currentTestFailed())
            return;
        RL_VERIFY(ui.waitFor("activityTemplatesDefault", "enabled", true, kLongMs));
        RL_VERIFY(ui.click("activityTemplatesDefault"));
        RL_VERIFY(
            ui.waitFor("activityTemplatesList/templateRow#0", "text", "★ " + facts->activitySet, kLongMs));
        RL_VERIFY(ui.waitFor("activityTemplatesDefault", "text", "取消默认", kLongMs));
    }

} // namespace

void liesWithin(UiDriver& ui, const QString& item, const QString& outer)
{
    const QRectF r = ui.rect(item);
    QVERIFY2(r.width() > 0, qPrintable(item + ": " + ui.lastError()));
    const QRectF frame = outer == QLatin1String("velmoraWindow")
        ? QRectF(0, 0, ui.property(outer, "width").toDouble(), ui.property(outer, "height").toDouble())
        : ui.rect(outer);
    QVERIFY2(frame.width() > 0, qPrintable(outer + ": " + ui.lastError()));
    QVERIFY2(frame.contains(r),
        qPrintable(QStringLiteral("%1 (%2, %3 to %4, %5) outside %6 (%7, %8 to %9, %10)")
                       .arg(item)
                       .arg(r.left())
                       .arg(r.top())
                       .arg(r.right())
                       .arg(r.bottom())
                       .arg(outer)
                       .arg(frame.left())
                       .arg(frame.top())
                       .arg(frame.right())
                       .arg(frame.bottom())));
}

void chooseDeck(UiDriver& ui, const QString& deckPath, const QString& shotPath)
{
    RL_VERIFY(ui.click("choosePpt"));
    RL_VERIFY(ui.waitFor("pptChooser", "opened", true));
    RL_VERIFY(ui.typeText("pptFolder", QFileInfo(deckPath).absolutePath()));
    RL_VERIFY(ui.typeKeys("\n"));
    const QString name = QFileInfo(deckPath).fileName();
    // The folder lists its presentations; the deck is picked from the list.
    QTRY_VERIFY_WITH_TIMEOUT(ui.count("pptEntries/pptEntry") > 0, 10000);
    const int rows = ui.count("pptEntries/pptEntry");
    for (int row = 0; row < rows; ++row) {
        const QString entry = QStringLiteral("pptEntries/pptEntry#%1").arg(row);
        if (ui.property(entry, "text").toString() == name) {
            RL_VERIFY(ui.click(entry));
            RL_VERIFY(ui.waitFor("pptFileName", "text", name));
            if (!shotPath.isEmpty())
                RL_VERIFY(ui.grab(shotPath));
            RL_VERIFY(ui.click("addPpt"));
            return;
        }
    }
    QFAIL(qPrintable("the chooser lists no " + name));
}

void createLesson(
    UiDriver& ui, const QString& deckPath, const QString& dataDir, const QString& shotDir, Facts* facts)
{
    RL_VERIFY(ui.click("createLessonButton"));
    RL_VERIFY(ui.waitForItem("lessonPage", 30000));
    RL_VERIFY(ui.waitFor("completeness", "text", "信息未填完整"));

    facts->courseName = QFileInfo(deckPath).completeBaseName();
    facts->teacherName = QStringLiteral("王芳");
    facts->className = QStringLiteral("四年级二班");
    RL_VERIFY(fill(ui, "courseName", facts->courseName));
    RL_VERIFY(fill(ui, "teacherName", facts->teacherName));
    RL_VERIFY(fill(ui, "schoolName", "维莫拉实验小学"));
    RL_VERIFY(fill(ui, "className", facts->className));
    facts->title = QStringLiteral("小学数学新课");
    pick(ui, "gradeSection", "小学");
    pick(ui, "subject", "数学");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(ui.property("completeness", "text").toString(), QStringLiteral("信息未填完整"));
    // The lesson type, from the system's list: the cloud keeps the type by its code, and a type
    // typed outside the list would come back empty.
    pick(ui, "lessonType", "新课");
    if (QTest::currentTestFailed())
        return;
    RL_VERIFY(ui.waitFor("completeness", "text", "信息完整"));
    RL_VERIFY(fill(ui, "remark", "三角形的面积公式"));

    makeTemplates(ui, shotDir, facts);
    if (QTest::currentTestFailed())
        return;
    RL_VERIFY(ui.grab(shot(shotDir, "lesson-templates")));

    // The deck, chosen in its folder: listed by its file name; the same file twice is refused.
    facts->deckName = QFileInfo(deckPath).fileName();
    RL_VERIFY(ui.click("tabCoursewares"));
    chooseDeck(ui, deckPath, shot(shotDir, "lesson-deck-chooser"));
    if (QTest::currentTestFailed())
        return;
    RL_VERIFY(ui.waitFor("pptChooser", "visible", false));
    QCOMPARE(ui.count("courseware"), 1);
    chooseDeck(ui, deckPath);
    RL_VERIFY(ui.waitFor("addPptResult", "text", "已有同名课件: " + facts->deckName));
    RL_VERIFY(ui.click("pptCancel"));
    RL_VERIFY(ui.waitFor("pptChooser", "visible", false));
    QCOMPARE(ui.count("courseware"), 1);
    // What the tab tells of the deck is what the evaluation page does with it.
    QVERIFY2(
        ui.property("coursewareHint", "text").toString().startsWith("打开评课页时, 课件就自动开始转换成图片"),
        qPrintable(ui.property("coursewareHint", "text").toString()));
    RL_VERIFY(ui.grab(shot(shotDir, "lesson-coursewares")));

    RL_VERIFY(ui.click("saveLesson"));
    RL_VERIFY(ui.waitFor("lessonStatus", "text", "保存成功", kLongMs));
    RL_VERIFY(ui.click("tabFields"));
    RL_VERIFY(ui.grab(shot(shotDir, "lesson")));

    // On disk: the material folder with the chosen templates, the segment set, the copied deck
    // and the configuration naming them.
    const QStringList specs = filesBelow(dataDir, { QStringLiteral("spec.json") });
    QCOMPARE(specs.size(), 1);
    const QString material = QFileInfo(specs.first()).absolutePath();
    QVERIFY2(material.endsWith("/material"), qPrintable(material));
    facts->lessonFolder = QFileInfo(material).absolutePath();
    const QJsonObject spec = readJson(specs.first());
    QCOMPARE(spec.value("courseDetails").toObject().value("courseName").toString(), facts->courseName);
    QCOMPARE(spec.value("courseDetails").toObject().value("className").toString(), facts->className);
    const struct {
        const char* key;
        QString name;
    } chosen[] = { { "activityIndicator", facts->activitySet },
        { "evaluationIndicator", facts->evaluationSet }, { "seatsTable", facts->seatingChart } };
    for (const auto& c : chosen) {
        const QJsonObject entry = spec.value(c.key).toObject();
        QCOMPARE(entry.value(QString::fromLatin1(c.key) + "Name").toString(), c.name);
        const QString document = material + '/' + c.key + '/' + entry.value("name").toString();
        QVERIFY2(QFileInfo(document).size() > 2, qPrintable(document));
    }
    QVERIFY(TestSupport::readFile(material + "/activityIndicator/"
        + spec.value("activityIndicator").toObject().value("name").toString())
                .contains(facts->activityTypes.at(1).toUtf8()));
    QCOMPARE(filesBelow(material + "/segmentIndicator", { "*.json" }).size(), 1);
    const QJsonArray decks = spec.value("originalCoursewares").toArray();
    QCOMPARE(decks.size(), 1);
    QCOMPARE(decks.at(0).toObject().value("name").toString(), facts->deckName);
    QCOMPARE(TestSupport::readFile(material + "/originalCoursewares/" + facts->deckName),
        TestSupport::readFile(deckPath));

    RL_VERIFY(ui.click("lessonBack"));
    RL_VERIFY(ui.waitForItem("homePage", 30000));
    RL_VERIFY(ui.waitFor("lessonList", "count", 1, 30000));
    RL_VERIFY(ui.waitFor("lessonList/lessonRow#0/lessonName", "text", facts->courseName));
    QCOMPARE(ui.property("lessonList/lessonRow#0/evaluateButton", "enabled").toBool(), true);
}

void evaluate(UiDriver& ui, const QString& dataDir, const QString& shotDir, Facts* facts)
{
    Q_UNUSED(dataDir)
    const QString row = QStringLiteral("lessonList/lessonRow#0");
    RL_VERIFY(ui.click(row + "/evaluateButton"));
    RL_VERIFY(ui.waitForItem("evaluationPage", 30000));
    RL_VERIFY(ui.waitFor("evaluationTitle", "text", "评课: " + facts->courseName));
    RL_VERIFY(ui.waitFor("evaluationStatus", "text", "点击 开始 后计时"));
    QCOMPARE(ui.property("finishClock", "enabled").toBool(), false);

    // The deck turns into pictures of its slides by itself as the page opens, before the clock
    // runs and without a click: the courseware tab says so from the tab shown, and the tab
    // itself shows how far it is.
    RL_VERIFY(ui.waitFor("tabCoursewares", "text", "课件 (转换中…)", 30000));
    RL_VERIFY(ui.click("tabCoursewares"));
    RL_VERIFY(ui.waitForItem("courseware#0/coursewareName"));
    if (ui.property("courseware#0", "pageCount").toInt() == 0) {
        // The window's bar names what the program waits for.
        QCOMPARE(
            ui.property("waitingNote", "text").toString(), QStringLiteral("正在转换课件 ") + facts->deckName);
        QCOMPARE(ui.property("waitingBusy", "running").toBool(), true);
        QCOMPARE(ui.property("courseware#0/conversionBusy", "running").toBool(), true);
        const QString progress = ui.property("conversionProgress", "text").toString();
        QVERIFY2(progress.startsWith(QStringLiteral("正在把 %1 转换成图片, 已用 ").arg(facts->deckName)),
            qPrintable(progress));
        QVERIFY2(ui.property("courseware#0/conversionState", "text").toString().startsWith("正在转换"),
            qPrintable(ui.property("courseware#0/conversionState", "text").toString()));
        QCOMPARE(ui.property("courseware#0/convertCourseware", "enabled").toBool(), false);
        RL_VERIFY(ui.grab(shot(shotDir, "evaluation-converting")));
    }
    // The clock started meanwhile keeps the conversion and its pictures.
    RL_VERIFY(ui.click("startClock"));
    RL_VERIFY(ui.waitFor("startClock", "enabled", false));
    RL_VERIFY(ui.waitFor("elapsed", "tickCount", 1, 30000));
    RL_VERIFY(ui.waitFor("courseware#0", "pageCount", 3, 300000));
    QCOMPARE(ui.property("conversionFailure", "text").toString(), QString());
    RL_VERIFY(ui.waitFor("tabCoursewares", "text", "课件"));
    QCOMPARE(ui.property("conversionProgress", "text").toString(), QString());
    RL_VERIFY(ui.waitFor("waitingNote", "text", QString()));
    QCOMPARE(ui.property("waitingNote", "visible").toBool(), false);
    QCOMPARE(ui.property("courseware#0/coursewareName", "text").toString(), facts->deckName + "  (3 页)");
    // The page strip makes its pictures' items once its layout gave it room for them.
    QTRY_COMPARE_WITH_TIMEOUT(ui.count("courseware#0/coursewarePage"), 3, 30000);
    // One conversion, into one folder: the start did not send the deck round again.
    const QStringList folders
        = QDir(facts->lessonFolder + "/record/coursewares").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QVERIFY2(folders.size() == 1, qPrintable(folders.join('\n')));
    const QStringList pictures
        = filesBelow(facts->lessonFolder + "/record/coursewares", { "*.png", "*.jpg", "*.jpeg" });
    QVERIFY2(pictures.size() == 3, qPrintable(pictures.join('\n')));
    for (const QString& picture : pictures)
        QVERIFY2(!QImage(picture).isNull(), qPrintable(picture));
    facts->slideCount = pictures.size();

    // A red stroke drawn on the second slide with the mouse: the page's board takes it, and its
    // small picture in the strip shows it too.
    RL_VERIFY(ui.click("courseware#0/coursewarePage#1"));
    RL_VERIFY(ui.waitFor("pageBoard", "visible", true));
    scrollIntoView(ui, "coursewareScroll", "pageBoard/boardColour#1");
    RL_VERIFY(ui.click("pageBoard/boardColour#1"));
    drawOn(ui, "coursewareScroll", "pageBoard", 120, 40, 1);
    drawOn(ui, "coursewareScroll", "pageBoard", -90, 60, 2);
    if (QTest::currentTestFailed())
        return;
    RL_VERIFY(ui.grab(shot(shotDir, "evaluation-courseware-drawing")));

    // Marks at known lesson times: inserted at 4, 8, 12 and 16 seconds, lecture and discussion in
    // turn; the first moved to 2 seconds by dragging it, the last removed.
    RL_VERIFY(ui.click("tabMarks"));
    QVERIFY2(clockReaches(ui, 17), qPrintable(ui.lastError()));
    const int ticks[] = { 4, 8, 12, 16 };
    for (int i = 0; i < 4; ++i) {
        RL_VERIFY(ui.setProperty("insertSecond", "value", ticks[i]));
        RL_VERIFY(ui.click("insertMark"));
        RL_VERIFY(ui.waitFor("marks", "count", i + 1));
        QCOMPARE(ui.property("timeLineResult", "text").toString(), QString());
        const QString type = facts->activityTypes.at(i % 2);
        RL_VERIFY(ui.click(QStringLiteral("activityTypes/activityType#%1").arg(i % 2)));
        RL_VERIFY(ui.waitFor("currentMark", "text",
            QStringLiteral("#%1  00:%2  %3").arg(i + 1).arg(ticks[i], 2, 10, QLatin1Char('0')).arg(type)));
    }
    // A second mark at a time that has one is refused.
    RL_VERIFY(ui.setProperty("insertSecond", "value", 8));
    RL_VERIFY(ui.click("insertMark"));
    RL_VERIFY(ui.waitFor("timeLineResult", "text", "该时刻已有标记"));
    QCOMPARE(ui.property("marks", "count").toInt(), 4);

    // Dragging the first mark 16 pixels (two seconds) to the left.
    RL_VERIFY(ui.drag("timeLine/mark#0", -16, 0));
    RL_VERIFY(ui.waitFor("timeLine/mark#0", "timeTick", 2));
    QCOMPARE(ui.property("timeLineResult", "text").toString(), QString());
    RL_VERIFY(ui.waitFor("recordList/recordRow#0", "text", "#1 " + facts->activityTypes.at(0) + "  00:02"));

    // The last mark goes.
    RL_VERIFY(ui.click("recordList/recordRow#3"));
    RL_VERIFY(ui.waitFor("currentMark", "text", "#4  00:16  " + facts->activityTypes.at(1)));
    RL_VERIFY(ui.click("removeMark"));
    RL_VERIFY(ui.waitFor("marks", "count", 3));
    facts->marks = { { facts->activityTypes.at(0), 2 }, { facts->activityTypes.at(1), 8 },
        { facts->activityTypes.at(0), 12 } };
    for (int i = 0; i < facts->marks.size(); ++i) {
        RL_VERIFY(ui.waitFor(QStringLiteral("timeLine/mark#%1").arg(i), "timeTick", facts->marks.at(i).tick));
        QCOMPARE(ui.property(QStringLiteral("timeLine/mark#%1").arg(i), "typeName").toString(),
            facts->marks.at(i).type);
    }
    RL_VERIFY(ui.waitFor("filterCount", "text", "显示 3 / 3"));

    // The discussion went from 张三's seat to 李四's.
    RL_VERIFY(ui.click("recordList/recordRow#1"));
    RL_VERIFY(ui.waitFor("currentMark", "text", "#2  00:08  " + facts->activityTypes.at(1)));
    trackFirstSeatToSecond(ui);
    if (QTest::currentTestFailed())
        return;
    facts->seats = { ui.property("seatMap/seat#0", "seatNumber").toInt(),
        ui.property("seatMap/seat#1", "seatNumber").toInt() };
    RL_VERIFY(ui.waitFor("seatMap/seat#0", "actions", 1));
    RL_VERIFY(ui.waitFor("seatMap/seat#1", "actions", 1));
    RL_VERIFY(ui.click("updateSeatStatistics"));
    RL_VERIFY(ui.waitFor("seatStatistics", "text", "学生活动 2 次"));
    // Each seat named as the report names it.
    RL_VERIFY(ui.waitFor("seatStatistic#0", "text",
        QStringLiteral("%1号 张三  00:08  %2").arg(facts->seats.at(0)).arg(facts->activityTypes.at(1))));
    RL_VERIFY(ui.click("tabMarks"));
    RL_VERIFY(ui.waitFor("seatTrack", "text",
        QStringLiteral("轨迹: %1号 张三 → %2号 李四").arg(facts->seats.at(0)).arg(facts->seats.at(1))));

    // A 5-second clip of the synthetic camera and microphone, kept with the lecture at 12 s.
    RL_VERIFY(ui.click("recordList/recordRow#2"));
    RL_VERIFY(ui.waitFor("currentMark", "text", "#3  00:12  " + facts->activityTypes.at(0)));
    RL_VERIFY(ui.waitFor("startRecording", "enabled", true));
    QElapsedTimer recorded;
    recorded.start();
    RL_VERIFY(ui.click("startRecording"));
    RL_VERIFY(ui.waitFor("finishClock", "enabled", false));
    const int begin = ui.property("elapsed", "tickCount").toInt();
    QVERIFY2(clockReaches(ui, begin + 5), qPrintable(ui.lastError()));
    RL_VERIFY(ui.click("stopRecording"));
    facts->clipWallSeconds = recorded.nsecsElapsed() / 1e9;
    RL_VERIFY(ui.waitFor("clipList", "count", 1, 60000));
    // Saved once the running record on disk names it.
    QTRY_VERIFY_WITH_TIMEOUT(
        ui.property("recordingState", "text").toString().startsWith("片段已保存 ("), 60000);
    const QString saved = ui.property("recordingState", "text").toString();
    // The length the file records: it started within the first of the five lesson seconds that
    // passed, and lasts no longer than the wall time.
    facts->clipSeconds = saved.mid(saved.indexOf('(') + 1).section(' ', 0, 0).toInt();
    QVERIFY2(facts->clipSeconds >= 4 && facts->clipSeconds <= qRound(facts->clipWallSeconds) + 1,
        qPrintable(saved + QStringLiteral(" after %1 s").arg(facts->clipWallSeconds)));
    // Listed by its mark, its lesson time and length, not by its file's name.
    const QString listed = ui.property("clipList/clip#0", "text").toString();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^片段 1  标记 #3  00:\\d\\d 起, %1 秒$").arg(facts->clipSeconds))
            .match(listed)
            .hasMatch(),
        qPrintable(listed));
    facts->clipFile = ui.property("clipList/clip#0", "fileName").toString();
    QVERIFY2(facts->clipFile.endsWith(".mp4"), qPrintable(facts->clipFile));
    RL_VERIFY(ui.grab(shot(shotDir, "evaluation")));

    // The clip's mark, the lesson's board as a whole and its first first-level item get a
    // drawing each, which the report draws where it shows them.
    drawOn(ui, "markScroll", "markBoard", 70, 25, 1);
    RL_VERIFY(ui.click("tabOverall"));
    drawOn(ui, "overallScroll", "overallBoard", 100, 30, 1);
    drawOn(ui, "overallScroll", "overallItem#0/overallItemBoard", -80, 30, 1);
    if (QTest::currentTestFailed())
        return;
    RL_VERIFY(ui.click("tabMarks"));

    finishEvaluation(ui);
    if (QTest::currentTestFailed())
        return;
    RL_VERIFY(ui.waitFor("evaluationStatus", "text", "评课已结束, 记录已保存", kLongMs));
    RL_VERIFY(ui.waitFor("openReport", "enabled", true));

    // The record file holds the marks as the time line showed them, and the clip lies in the
    // record's video folder.
    const QJsonObject record = readJson(facts->lessonFolder + "/record/data.json");
    QVERIFY2(!record.isEmpty(), qPrintable(facts->lessonFolder + "/record/data.json"));
    QList<Mark> written;
    QJsonObject discussion;
    QString clipBoard;
    for (const QJsonValue& v : record.value("evaluationRecord").toObject().value("records").toArray()) {
        const QJsonObject r = v.toObject();
        if (r.value("nodetype").toInt() != 1)
            continue;
        written.append({ r.value("type").toString(), r.value("timeTick").toInt() });
        if (written.last().tick == 8)
            discussion = r;
        if (written.last().tick == 12)
            clipBoard = r.value("mutidatafile").toObject().value("name").toString();
    }
    QCOMPARE(written.size(), facts->marks.size());
    for (int i = 0; i < written.size(); ++i) {
        QCOMPARE(written.at(i).type, facts->marks.at(i).type);
        QCOMPARE(written.at(i).tick, facts->marks.at(i).tick);
    }
    QCOMPARE(discussion.value("studentNumberA").toInt(), facts->seats.at(0));
    QCOMPARE(discussion.value("studentNumberB").toInt(), facts->seats.at(1));
    // The clip is the mark's: its board data names it.
    const QString clip = facts->lessonFolder + "/record/video/" + facts->clipFile;
    QVERIFY2(QFileInfo::exists(clip), qPrintable(clip));
    const QJsonArray clips
        = readJson(facts->lessonFolder + "/record/mutidata/" + clipBoard).value("videoData").toArray();
    QCOMPARE(clips.size(), 1);
    QCOMPARE(clips.at(0).toObject().value("url").toString(), facts->clipFile);
    QCOMPARE(clips.at(0).toObject().value("videolength").toInt(), facts->clipSeconds);
    const Probe p = probe(clip);
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    QVERIFY2(p.streams.contains("video") && p.streams.contains("audio"), qPrintable(p.streams.join(',')));
    QVERIFY2(p.seconds > 4.0 && p.seconds < 7.5, qPrintable(QString::number(p.seconds)));
}

void finishEvaluation(UiDriver& ui)
{
    const int marks = ui.property("evaluationPage", "em.recordCount").toInt();
    RL_VERIFY(ui.click("finishClock"));
    RL_VERIFY(ui.waitFor("leaveDialog", "opened", true));
    const QString question = ui.property("leaveText", "text").toString();
    QVERIFY2(question.contains(QStringLiteral("%1 个标记").arg(marks)), qPrintable(question));
    RL_VERIFY(ui.click("leaveConfirm"));
    RL_VERIFY(ui.waitFor("leaveDialog", "visible", false));
}

void trackFirstSeatToSecond(UiDriver& ui)
{
    RL_VERIFY(ui.click("tabSeats"));
    RL_VERIFY(ui.waitForItem("seatMap/seat#1"));
    RL_VERIFY(ui.click("seatAsStart"));
    RL_VERIFY(ui.click("seatMap/seat#0"));
    RL_VERIFY(ui.click("seatAsEnd"));
    RL_VERIFY(ui.click("seatMap/seat#1"));
}

void scrollIntoView(UiDriver& ui, const QString& scroll, const QString& item)
{
    // An item just made visible may not have been laid out yet: it has no size until then.
    QRectF view;
    QRectF shown;
    QTRY_VERIFY2_WITH_TIMEOUT(!(view = ui.rect(scroll)).isEmpty() && !(shown = ui.rect(item)).isEmpty(),
        qPrintable(QStringLiteral("%1 at (%2, %3) %4x%5, %6 at (%7, %8) %9x%10 %11")
                       .arg(scroll)
                       .arg(view.x())
                       .arg(view.y())
                       .arg(view.width())
                       .arg(view.height())
                       .arg(item)
                       .arg(shown.x())
                       .arg(shown.y())
                       .arg(shown.width())
                       .arg(shown.height())
                       .arg(ui.lastError())),
        10000);
    if (view.contains(shown))
        return;
    // Its middle to the panel's middle, as far as the panel scrolls.
    const double contentY = ui.property(scroll, "contentItem.contentY").toDouble();
    const double most = qMax(0.0,
        ui.property(scroll, "contentItem.contentHeight").toDouble()
            - ui.property(scroll, "contentItem.height").toDouble());
    const double to = qBound(0.0, contentY + shown.center().y() - view.center().y(), most);
    RL_VERIFY(ui.setProperty(scroll, "contentItem.contentY", to));
    QTRY_VERIFY2_WITH_TIMEOUT(
        view.contains(ui.rect(item).center()), qPrintable(item + " inside " + scroll), 10000);
}

void drawOn(UiDriver& ui, const QString& scroll, const QString& board, int dx, int dy, int strokes)
{
    RL_VERIFY(ui.waitFor(board, "visible", true));
    const QString area = board + "/boardCanvas";
    scrollIntoView(ui, scroll, area);
    if (QTest::currentTestFailed())
        return;
    // The whole stroke on the shown part of the board.
    const QRectF shown = ui.rect(area).intersected(ui.rect(scroll));
    QVERIFY2(shown.contains(shown.center() + QPointF(dx, dy))
            || shown.contains(ui.rect(area).center() + QPointF(dx, dy)),
        qPrintable(QStringLiteral("a stroke of (%1, %2) on %3").arg(dx).arg(dy).arg(area)));
    RL_VERIFY(ui.drag(area, dx, dy));
    RL_VERIFY(ui.waitFor(board, "strokeCount", strokes));
}

void openReport(UiDriver& ui)
{
    RL_VERIFY(ui.click("openReport"));
    RL_VERIFY(ui.waitForItem("reportPage", 30000));
}

void reportShows(UiDriver& ui, const Facts& facts, const QString& shotDir, const QString& shotName)
{
    RL_VERIFY(ui.waitFor("reportPage", "pageState", "shown", 180000));
    RL_VERIFY(ui.waitFor("reportState", "text", "报告已显示"));
    const QJsonObject shown
        = QJsonDocument::fromJson(ui.property("reportPage", "pageFacts").toString().toUtf8()).object();
    // The report's heading: the lesson's name and the kind of report.
    QCOMPARE(shown.value("course").toString(), facts.courseName + QStringLiteral("-课堂观察报告"));
    // Grade section, subject and lesson type, as the lesson page took them.
    QCOMPARE(shown.value("title").toString(), facts.title);
    QCOMPARE(shown.value("lecturer").toString(), facts.teacherName);
    QCOMPARE(shown.value("class").toString(), facts.className);
    // The drawing on the lesson's board as a whole, drawn where the overall evaluation shows.
    QVERIFY2(shown.value("overallBoardStrokes").toInt() >= 1, qPrintable(QJsonDocument(shown).toJson()));
    // The first-level item's beside it, and the mark's in the mark's row of its activities.
    QVERIFY2(shown.value("overallBoardsStrokes").toInt() >= 2, qPrintable(QJsonDocument(shown).toJson()));
    QVERIFY2(shown.value("markBoardStrokes").toInt() >= 1, qPrintable(QJsonDocument(shown).toJson()));
    // One row per activity type with its count.
    QMap<QString, int> counts;
    for (const QJsonValue& r : shown.value("activities").toArray()) {
        const QJsonArray cells = r.toArray();
        counts.insert(cells.at(0).toString(), cells.at(1).toString().toInt());
    }
    for (const QString& type : facts.activityTypes)
        QCOMPARE(counts.value(type), facts.marksOfType(type));
    // The activity pie gives the table's own figures: each type the sum of its activities'
    // shares, the time outside every activity as the rest, adding up to 100.
    QMap<QString, int> fromTable;
    static const QRegularExpression movement(QStringLiteral("([^、（]+)（[0-9:]+，(\\d+)%）"));
    for (const QString& cell : shown.value("segments").toVariant().toStringList()) {
        auto it = movement.globalMatch(cell);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            fromTable[m.captured(1)] += m.captured(2).toInt();
        }
    }
    // A part of no length has no slice.
    for (auto it = fromTable.begin(); it != fromTable.end();)
        it = it.value() == 0 ? fromTable.erase(it) : std::next(it);
    QMap<QString, int> fromPie;
    int pieSum = 0;
    static const QRegularExpression legend(QStringLiteral("^(.*)  (\\d+)%$"));
    const QStringList pie = shown.value("activityPie").toVariant().toStringList();
    for (const QString& part : pie) {
        const QRegularExpressionMatch m = legend.match(part);
        QVERIFY2(m.hasMatch(), qPrintable(part));
        pieSum += m.captured(2).toInt();
        if (m.captured(1) != QStringLiteral("无活动"))
            fromPie.insert(m.captured(1), m.captured(2).toInt());
    }
    QVERIFY2(
        !fromTable.isEmpty(), qPrintable(shown.value("segments").toVariant().toStringList().join(" | ")));
    QVERIFY2(fromPie == fromTable,
        qPrintable(pie.join(" | ") + " against the table's "
            + shown.value("segments").toVariant().toStringList().join(" | ")));
    QCOMPARE(pieSum, 100);

    // The lesson's structure lists each mark with its time, in time order.
    const QString segments = shown.value("segments").toVariant().toStringList().join(QStringLiteral("、"));
    int at = 0;
    for (const Mark& mark : facts.marks) {
        const QString entry = QStringLiteral("%1（%2:%3")
                                  .arg(mark.type)
                                  .arg(mark.tick / 60, 2, 10, QLatin1Char('0'))
                                  .arg(mark.tick % 60, 2, 10, QLatin1Char('0'));
        const int found = segments.indexOf(entry, at);
        QVERIFY2(found >= at, qPrintable(entry + QStringLiteral(" in ") + segments));
        at = found + entry.size();
    }
    for (const char* control : { "exportMedia", "exportPath", "openInBrowser", "reportBack" })
        liesWithin(ui, control, "velmoraWindow");
    const QString summary = ui.property("reportSummary", "text").toString();
    QVERIFY2(summary.startsWith(QStringLiteral("标记 %1 个").arg(facts.marks.size())), qPrintable(summary));
    for (const QString& type : facts.activityTypes)
        QVERIFY2(summary.contains(QStringLiteral("%1 %2").arg(type).arg(facts.marksOfType(type))),
            qPrintable(summary));
    RL_VERIFY(ui.grab(shot(shotDir, shotName)));
}

Probe probe(const QString& path)
{
    Probe result;
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_type:format=duration"), QStringLiteral("-of"),
            QStringLiteral("json"), path });
    if (!TestSupport::finishOrKill(ffprobe, 120000)) {
        result.error = TestSupport::commandLine(ffprobe) + QStringLiteral(" did not finish");
        return result;
    }
    if (ffprobe.exitCode() != 0) {
        result.error = QString::fromUtf8(ffprobe.readAllStandardError());
        return result;
    }
    const QJsonObject answer = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    for (const QJsonValue& s : answer.value(QStringLiteral("streams")).toArray())
        result.streams << s.toObject().value(QStringLiteral("codec_type")).toString();
    result.seconds = answer.value(QStringLiteral("format"))
                         .toObject()
                         .value(QStringLiteral("duration"))
                         .toString()
                         .toDouble();
    return result;
}

void clipPlays(const QString& dataDir, const Facts& facts)
{
    const QStringList clips = filesBelow(dataDir, { facts.clipFile });
    QCOMPARE(clips.size(), 1);
    QVERIFY2(clips.first().contains("/record/video/"), qPrintable(clips.first()));
    const Probe p = probe(clips.first());
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    QVERIFY2(p.streams.contains("video") && p.streams.contains("audio"), qPrintable(p.streams.join(',')));
    const QString lengths = QStringLiteral("%1 s in the file, %2 s listed, %3 s from start to stop")
                                .arg(p.seconds)
                                .arg(facts.clipSeconds)
                                .arg(facts.clipWallSeconds);
    // The length the clip was listed with is the file's own, whatever the lesson clock counted.
    QVERIFY2(qAbs(p.seconds - facts.clipSeconds) < 1.0, qPrintable(lengths));
    // The recorder records real time, no longer than from the start click to the stop's answer.
    if (facts.clipWallSeconds > 0)
        QVERIFY2(p.seconds < facts.clipWallSeconds + 1.0, qPrintable(lengths));
}

} // namespace RoadLesson
