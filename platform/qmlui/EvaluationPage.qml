import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import KXQMLEnums 1.0
import marlet 1.0
import "evaluation"
import "evaluation/words.js" as Words

// The evaluation page: one evaluation of one lesson through the lesson's evaluation model
// ("evaluationModel"): the lesson clock, the time line and its filter, the marks' activities and
// seat tracks, the seat map, the teacher's positions, the coursewares with their pages and notes,
// text notes, the overall evaluation, the camera preview and the recorded clips. The page keeps
// no record of its own; everything it shows is read from the models. Each panel is a file of its
// own in evaluation/.
Page {
    id: evaluationPage
    objectName: "evaluationPage"

    readonly property var courseModel: homePageViewModel.getCourseModel().sourceModel
    // The lesson evaluated (shell.showPage("evaluation", { course: lesson })); the page asks the
    // lesson list to evaluate it when it opens.
    property var course: null
    // The lesson's evaluation model, taken once the lesson has published it.
    property var em: null
    // Where the evaluation stands for the buttons (the model's clock): "ready", "running",
    // "finished", or "kept" once it was left as an interrupted one.
    readonly property string clock: em ? em.clock.state : "ready"
    readonly property bool running: clock === "running"
    // Why the lesson cannot be evaluated here (a lesson a colleague shared); empty when it can.
    property string refusal: ""
    // The leaving (close or keep) whose write runs on the worker, until keptForLater.
    property string leaving: ""

    Component.onCompleted: {
        if (!courseModel.evaluateCourse(course))
            refusal = courseModel.evaluationRefusal(course)
        em = evaluationModel
        console.info("page evaluation " + (em ? "ready" : "without model"))
    }

    // The touch keyboard: shown when a text field is tapped on a touch screen, hidden when the
    // field loses the focus.
    VirtualKeyboard { id: touchKeyboard; objectName: "touchKeyboard" }
    // The panels' text fields bring it up.
    readonly property alias keyboard: touchKeyboard

    function timeText(seconds) { return Words.timeText(seconds) }

    // The shell asks before the window closes: true when nothing would be lost; otherwise the
    // page asks and closes the window itself once the teacher agrees.
    property bool closeAgreed: false
    function confirmClose() {
        if (evaluationPage.clock !== "running" || evaluationPage.closeAgreed)
            return true
        leaveDialog.ask("close")
        return false
    }

    // A clip being recorded is kept with its mark before the page goes.
    function keepRecording() {
        camera.keepNow()
    }

    // Leaves or ends the running evaluation as the teacher agreed to in the dialog: "close" keeps
    // it in its record on disk and closes the window; "keep" writes it there, stops its clock and
    // goes home, where it stays an interrupted evaluation; "finish" ends it; "back" and "cancel"
    // throw it away. False when the evaluation could not be kept or ended: it then runs on.
    function leave(action) {
        if (action === "close" || action === "keep") {
            // The write runs on the worker; the page goes on once keptForLater tells it was kept.
            evaluationPage.keepRecording()
            evaluationPage.leaving = action
            if (evaluationPage.em.keepForLater())
                return true
            evaluationPage.leaving = ""
            return false
        }
        if (action === "finish") {
            // A record that could not be written leaves the evaluation running (em.finishFailure
            // says why), for 结束 to be tried again.
            return evaluationPage.em.clock.finish()
        }
        // A recording that runs goes with the evaluation.
        evaluationPage.em.clock.cancel()
        if (action === "back")
            shell.showPage("home")
        return true
    }

    LeaveDialog {
        id: leaveDialog
        em: evaluationPage.em
        marks: timeLine.marks
        recording: camera.recording
        leave: evaluationPage.leave
    }
    Connections {
        target: evaluationPage.em
        function onKeptForLater(kept) {
            var action = evaluationPage.leaving
            evaluationPage.leaving = ""
            if (!kept) {
                leaveDialog.tellFailure(action, evaluationPage.em.savingFailure)
                return
            }
            if (action === "close") {
                evaluationPage.closeAgreed = true
                shell.close()
            } else {
                shell.showPage("home")
            }
        }
    }

    function startEvaluation() {
        evaluationPage.em.clock.start()
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "evaluationBack"
                text: "‹ 返回"
                onClicked: {
                    if (evaluationPage.clock === "running")
                        leaveDialog.ask("back")
                    else
                        shell.showPage("home")
                }
            }
            Label {
                objectName: "evaluationTitle"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: "评课: " + (evaluationPage.course ? evaluationPage.course.courseName : "")
                font.pixelSize: 18
                elide: Text.ElideRight
            }
            Label {
                objectName: "elapsed"
                readonly property int tickCount: evaluationPage.em ? evaluationPage.em.tickCount : 0
                text: evaluationPage.timeText(tickCount)
                font.pixelSize: 22
                font.family: "monospace"
            }
            Button {
                objectName: "startClock"
                // An evaluation that was running when the program ended goes on from its time.
                readonly property bool resumes: evaluationPage.em !== null && evaluationPage.em.interrupted === true
                text: resumes ? "继续 " + evaluationPage.timeText(evaluationPage.em.interruptedTickCount) : "开始"
                enabled: evaluationPage.em !== null && evaluationPage.clock === "ready"
                onClicked: evaluationPage.em.clock.start()
            }
            Button {
                objectName: "finishClock"
                text: "结束"
                enabled: evaluationPage.clock === "running" && !camera.recording
                // Ending cannot be undone: the page asks first.
                onClicked: leaveDialog.ask("finish")
            }
            Button {
                objectName: "cancelEvaluation"
                text: "放弃"
                enabled: evaluationPage.clock === "running" && !camera.recording
                onClicked: leaveDialog.ask("cancel")
            }
            Button {
                objectName: "openReport"
                text: "报告"
                enabled: evaluationPage.clock === "finished"
                onClicked: shell.showPage("report", { course: evaluationPage.course })
            }
        }
    }

    footer: ToolBar {
        Label {
            objectName: "evaluationStatus"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: evaluationPage.refusal !== "" ? evaluationPage.refusal
                : evaluationPage.em && evaluationPage.em.saving ? "正在保存评课…"
                : evaluationPage.clock === "ready" ? (evaluationPage.em && evaluationPage.em.interrupted === true
                    ? "上次评课在 " + evaluationPage.timeText(evaluationPage.em.interruptedTickCount) + " 时中断, 点击 继续 接着评课"
                    : "点击 开始 后计时")
                : evaluationPage.clock === "running" ? "评课进行中, 共 " + (evaluationPage.em ? evaluationPage.em.recordCount : 0) + " 个标记"
                : evaluationPage.clock === "kept" ? "评课已保留, 下次点 继续 接着评课"
                : "评课已结束, 记录已保存"
        }
    }

    ColumnLayout {
        anchors.fill: parent
        enabled: evaluationPage.em !== null
        spacing: 2

        // A running record that could not be written: told until a write succeeds.
        Label {
            objectName: "runningFailure"
            visible: text !== ""
            Layout.fillWidth: true
            Layout.margins: 6
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: "#b00020"
            text: evaluationPage.em && evaluationPage.clock === "running" ? evaluationPage.em.runningFailure : ""
        }

        // A lesson evaluated before: its record stays until a new evaluation's 结束 replaces it.
        RowLayout {
            objectName: "earlierRecordBar"
            visible: evaluationPage.clock === "ready" && evaluationPage.em !== null && evaluationPage.em.earlierRecordNotice !== ""
            Layout.fillWidth: true
            Layout.margins: 6
            Label {
                objectName: "earlierRecordNotice"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: evaluationPage.em ? evaluationPage.em.earlierRecordNotice : ""
            }
            Button {
                objectName: "viewEarlierRecord"
                text: "查看"
                onClicked: shell.showPage("report", { course: evaluationPage.course, finishedRecord: true })
            }
            Button {
                objectName: "evaluateAnew"
                text: "重新评课"
                visible: evaluationPage.em !== null && evaluationPage.em.interrupted !== true
                onClicked: evaluationPage.startEvaluation()
            }
        }

        TimeLinePanel { id: timeLine; em: evaluationPage.em; running: evaluationPage.running; keyboard: touchKeyboard }

        TabBar {
            id: tabs
            objectName: "evaluationTabs"
            Layout.fillWidth: true
            TabButton { objectName: "tabMarks"; text: "标记" }
            TabButton { objectName: "tabSeats"; text: "座位与教师" }
            // The decks convert while another tab is shown: the tab says so.
            TabButton { objectName: "tabCoursewares"; text: coursewarePanel.converting ? "课件 (转换中…)" : "课件" }
            TabButton { objectName: "tabOverall"; text: "总体评价" }
        }

        StackLayout {
            currentIndex: tabs.currentIndex
            Layout.fillWidth: true
            Layout.fillHeight: true

            RowLayout {
                spacing: 6
                MarkPanel { id: markPanel; em: evaluationPage.em; keyboard: touchKeyboard }
                RecordList { em: evaluationPage.em }
                CameraPanel { id: camera; em: evaluationPage.em; running: evaluationPage.running; mark: markPanel }
            }

            // The map takes the tab's whole height, the statistics beside it; a class too large
            // for the window scrolls, with its bar shown.
            ScrollView {
                id: seatsScroll
                objectName: "seatsScroll"
                clip: true
                ScrollBar.vertical: ScrollBar {
                    objectName: "seatsScrollBar"
                    parent: seatsScroll
                    x: seatsScroll.mirrored ? 0 : seatsScroll.width - width
                    y: seatsScroll.topPadding
                    height: seatsScroll.availableHeight
                    policy: seatsScroll.contentHeight > seatsScroll.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                }
                RowLayout {
                    spacing: 6
                    SeatMap { em: evaluationPage.em; running: evaluationPage.running; mark: markPanel }
                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop
                        TeacherPlan { em: evaluationPage.em; running: evaluationPage.running }
                        SeatStatistics { em: evaluationPage.em }
                    }
                }
            }

            CoursewarePanel { id: coursewarePanel; em: evaluationPage.em; keyboard: touchKeyboard }

            OverallPanel { em: evaluationPage.em; keyboard: touchKeyboard; locked: evaluationPage.clock === "finished" }
        }
    }


    Component.onDestruction: {
        // The program ends (told to by the system, or its window closed) with the evaluation
        // running: the clip being recorded is kept with its mark and the evaluation is written
        // now, for the lesson's next 评课 to go on from.
        if (evaluationPage.clock === "running" && evaluationPage.em) {
            evaluationPage.keepRecording()
            evaluationPage.em.saveRunning()
        }
        if (mediaforge.getVideoDeviceCount() > 0)
            mediaforge.stopPreviewVideo(0, camera.previewSurface)
    }

    // The preview runs while the page is shown.
    Timer {
        interval: 0
        running: true
        onTriggered: if (mediaforge.getVideoDeviceCount() > 0) mediaforge.previewVideo(0, camera.previewSurface)
    }
}
