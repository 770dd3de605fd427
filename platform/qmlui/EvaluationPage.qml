import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import KXQMLEnums 1.0
import QmlVlc 1.0
import Slidecast 1.0
import marlet 1.0

// The evaluation page: one evaluation of one lesson through the lesson's evaluation model
// ("evaluationModel"): the lesson clock, the time line and its filter, the marks' activities and
// seat tracks, the seat map, the teacher's positions, the coursewares with their pages and notes,
// text notes, the overall evaluation, the camera preview and the recorded clips. The page keeps
// no record of its own; everything it shows is read from the models.
Page {
    id: page
    objectName: "evaluationPage"

    readonly property var courseModel: homePageViewModel.getCourseModel().sourceModel
    // The lesson evaluated (shell.showPage("evaluation", { course: lesson })); the page asks the
    // lesson list to evaluate it when it opens.
    property var course: null
    // The lesson's evaluation model, taken once the lesson has published it.
    property var em: null
    // Where the clock stands for the buttons: "ready", "running", "finished".
    property string clock: "ready"

    Component.onCompleted: {
        courseModel.evaluateCourse(course)
        em = evaluationModel
        console.info("page evaluation " + (em ? "ready" : "without model"))
    }

    // The touch keyboard: shown when a text field is tapped on a touch screen, hidden when the
    // field loses the focus.
    VirtualKeyboard { id: keyboard; objectName: "touchKeyboard" }

    // Turns a deck into pictures of its slides; shows nothing itself.
    Slidecast {
        id: slidecast
        onDone: {
            var running = coursewareBox.converting
            for (var url in running) {
                if (running[url] === picDirUrl.toString()) {
                    page.em.coursewareModel.addCourseware(url, picDirUrl)
                    delete running[url]
                }
            }
            coursewareBox.converting = running
        }
        onFailed: {
            coursewareBox.failure = "课件转换失败 (错误 " + errNo + ")"
            coursewareBox.converting = ({})
        }
        onNoSlides: {
            var running = coursewareBox.converting
            for (var url in running) {
                if (running[url] === picDirUrl.toString())
                    delete running[url]
            }
            coursewareBox.converting = running
            coursewareBox.failure = "课件里没有幻灯片, 没有可转换的页面"
        }
        onPowerPointProgramRunning: {
            coursewareBox.failure = "PowerPoint 正在运行, 请先关闭它再转换"
            coursewareBox.converting = ({})
        }
    }

    // The models' long results reach QML as wrapped numbers: Number() before comparing them.
    function timeText(seconds) {
        var m = Math.floor(seconds / 60)
        var s = seconds % 60
        return (m < 10 ? "0" : "") + m + ":" + (s < 10 ? "0" : "") + s
    }
    readonly property var typeColours: ["#e57373", "#64b5f6", "#81c784", "#ffb74d", "#ba68c8", "#4db6ac", "#f06292", "#a1887f"]

    // A text field that brings the touch keyboard up when a finger taps it.
    component TouchField: TextField {
        TapHandler {
            acceptedDevices: PointerDevice.TouchScreen
            onTapped: keyboard.visiable = true
        }
        onActiveFocusChanged: if (!activeFocus && keyboard.visiable) keyboard.visiable = false
    }

    // The text notes of one item (a mark, a courseware page, the overall evaluation).
    component NotesBox: ColumnLayout {
        id: notesBox
        property var notes: null
        spacing: 2
        Repeater {
            objectName: notesBox.objectName + "List"
            model: notesBox.notes
            delegate: RowLayout {
                objectName: "note"
                Label { textFormat: Text.PlainText; text: textItem.textContent; Layout.preferredWidth: 200; wrapMode: Text.Wrap }
                ToolButton {
                    objectName: "noteRemove"
                    text: "✕"
                    onClicked: notesBox.notes.deleteTextNote(textItem.textGuid)
                }
            }
        }
        RowLayout {
            TouchField {
                id: noteText
                objectName: notesBox.objectName + "Text"
                Layout.preferredWidth: 180
                placeholderText: "文字笔记"
                enabled: notesBox.notes !== null
            }
            Button {
                objectName: notesBox.objectName + "Add"
                text: "添加笔记"
                enabled: notesBox.notes !== null && noteText.text !== ""
                onClicked: {
                    var noteId = notesBox.notes.createTextGuid()
                    notesBox.notes.addTextNote(noteText.text, "#000000", 14, noteId)
                    noteText.text = ""
                }
            }
        }
    }

    // What a running evaluation holds, for the questions before it is left: its marks, the
    // clips of its marks and of the lesson, and how long it ran.
    function runningSummary() {
        if (!page.em)
            return ""
        var clipCount = page.em.overallEvaluationModel.videoRecord.rowCount()
        for (var i = 0; i < marksView.count; ++i) {
            var mark = marksView.itemAt(i)
            if (mark)
                clipCount += mark.rec.videoRecord.rowCount() + mark.rec.audioRecord.rowCount()
        }
        return page.em.recordCount + " 个标记、" + clipCount + " 个片段, 已评 " + page.timeText(page.em.tickCount)
            + (clips.recording ? ", 正在录像" : "")
    }

    // The shell asks before the window closes: true when nothing would be lost; otherwise the
    // page asks and closes the window itself once the teacher agrees.
    property bool closeAgreed: false
    function confirmClose() {
        if (page.clock !== "running" || page.closeAgreed)
            return true
        leaveDialog.ask("close")
        return false
    }

    // A clip being recorded is kept with its mark before the page goes.
    function keepRecording() {
        if (clips.recording)
            clips.stop()
    }

    // Asks before a running evaluation is left: "back" (返回) and "cancel" (放弃) throw it
    // away; "close" (the window) keeps it in its record on disk, where the lesson's next
    // evaluation takes it up.
    Dialog {
        id: leaveDialog
        objectName: "leaveDialog"
        property string action: ""
        anchors.centerIn: parent
        width: Math.min(page.width - 40, 480)
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: action === "close" ? "评课还在进行, 要关闭窗口吗?"
             : action === "back" ? "评课还在进行, 要放弃并返回吗?"
             : "要放弃这次评课吗?"
        function ask(what) {
            action = what
            summary = page.runningSummary()
            open()
        }
        property string summary: ""
        ColumnLayout {
            width: leaveDialog.availableWidth
            spacing: 12
            Label {
                objectName: "leaveText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: leaveDialog.action === "close"
                    ? "关闭时本次评课 (" + leaveDialog.summary + ") 保存在本课的评课记录里, 下次在本课点 评课 时可以接着进行。"
                    : "本次评课的 " + leaveDialog.summary + ", 以及评分和笔记, 都将丢失, 不能恢复。"
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button {
                    objectName: "leaveConfirm"
                    text: leaveDialog.action === "close" ? "保存并关闭"
                        : leaveDialog.action === "back" ? "放弃并返回" : "放弃评课"
                    onClicked: leaveDialog.accept()
                }
                Button {
                    objectName: "leaveStay"
                    text: "继续评课"
                    highlighted: true
                    onClicked: leaveDialog.reject()
                }
            }
        }
        onAccepted: {
            if (action === "close") {
                page.keepRecording()
                page.em.saveRunning()
                page.closeAgreed = true
                shell.close()
                return
            }
            if (clips.recording)
                clips.drop()
            page.em.cancel()
            page.clock = "ready"
            if (action === "back")
                shell.showPage("home")
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "evaluationBack"
                text: "‹ 返回"
                onClicked: {
                    if (page.clock === "running")
                        leaveDialog.ask("back")
                    else
                        shell.showPage("home")
                }
            }
            Label {
                objectName: "evaluationTitle"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: "评课: " + (page.course ? page.course.courseName : "")
                font.pixelSize: 18
                elide: Text.ElideRight
            }
            Label {
                objectName: "elapsed"
                readonly property int tickCount: page.em ? page.em.tickCount : 0
                text: page.timeText(tickCount)
                font.pixelSize: 22
                font.family: "monospace"
            }
            Button {
                objectName: "startClock"
                // An evaluation that was running when the program ended goes on from its time.
                readonly property bool resumes: page.em !== null && page.em.interrupted === true
                text: resumes ? "继续 " + page.timeText(page.em.interruptedTickCount) : "开始"
                enabled: page.em !== null && page.clock === "ready"
                onClicked: {
                    page.em.start(0)
                    page.clock = "running"
                }
            }
            Button {
                objectName: "finishClock"
                text: "结束"
                enabled: page.clock === "running" && !clips.recording
                onClicked: {
                    page.em.finish()
                    page.clock = "finished"
                }
            }
            Button {
                objectName: "cancelEvaluation"
                text: "放弃"
                enabled: page.clock === "running" && !clips.recording
                onClicked: leaveDialog.ask("cancel")
            }
            Button {
                objectName: "openReport"
                text: "报告"
                enabled: page.clock === "finished"
                onClicked: shell.showPage("report", { course: page.course })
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
            text: page.clock === "ready" ? (page.em && page.em.interrupted === true
                    ? "上次评课在 " + page.timeText(page.em.interruptedTickCount) + " 时中断, 点击 继续 接着评课"
                    : "点击 开始 后计时")
                : page.clock === "running" ? "评课进行中, 共 " + (page.em ? page.em.recordCount : 0) + " 个标记"
                : "评课已结束, 记录已保存"
        }
    }

    ColumnLayout {
        anchors.fill: parent
        enabled: page.em !== null
        spacing: 2

        // ---- Time line ----
        Pane {
            Layout.fillWidth: true
            padding: 6
            ColumnLayout {
                width: parent.width
                spacing: 2
                Flickable {
                    id: laneView
                    objectName: "timeLineView"
                    Layout.fillWidth: true
                    Layout.preferredHeight: lane.height + 12
                    contentWidth: lane.width
                    contentHeight: lane.height
                    flickableDirection: Flickable.HorizontalFlick
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    // A lesson longer than the view scrolls; the bar shows where the view stands.
                    ScrollBar.horizontal: ScrollBar {
                        objectName: "timeLineScroll"
                        policy: laneView.contentWidth > laneView.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    // The view follows the clock while it shows the lesson's end; scrolled back,
                    // it stays where the teacher put it until scrolled to the end again.
                    property bool following: true
                    property bool placing: false
                    readonly property real endX: Math.max(0, contentWidth - width)
                    function place(x) {
                        placing = true
                        contentX = Math.max(0, Math.min(endX, x))
                        placing = false
                    }
                    // Brings a second of the lesson into view, when it is not.
                    function reveal(tick) {
                        var x = tick * lane.secondWidth
                        if (x < contentX + 16 || x > contentX + width - 16)
                            place(x - width / 2)
                    }
                    onContentXChanged: if (!placing) following = contentX >= endX - 2
                    onEndXChanged: if (following) place(endX)
                    onWidthChanged: if (following) place(endX)
                    Connections {
                        target: page.em
                        function onCurrentRecordChanged() {
                            var rec = page.em.currentRecord
                            if (rec)
                                laneView.reveal(rec.timeTick)
                        }
                    }
                    // One second of the lesson is secondWidth pixels wide. From the top: the
                    // marks' numbers, the marks, the segments, the minute scale; none covers
                    // another's band.
                    Rectangle {
                        id: lane
                        objectName: "timeLine"
                        readonly property real secondWidth: 8
                        readonly property int seconds: Math.max(120, (page.em ? page.em.tickCount : 0) + 30)
                        readonly property int markTop: 14
                        readonly property int markHeight: 26
                        readonly property int segmentTop: markTop + markHeight + 2
                        readonly property int scaleTop: segmentTop + 14
                        width: seconds * secondWidth
                        height: scaleTop + 14
                        color: "#fafafa"
                        border.color: "#cccccc"
                        // The minute scale.
                        Repeater {
                            model: Math.ceil(lane.seconds / 60) + 1
                            delegate: Text {
                                x: index * 60 * lane.secondWidth + 2
                                y: lane.scaleTop
                                font.pixelSize: 10
                                color: "#888888"
                                text: index + "′"
                            }
                        }
                        // Now.
                        Rectangle {
                            x: (page.em ? page.em.tickCount : 0) * lane.secondWidth
                            width: 2
                            height: parent.height
                            color: "#d32f2f"
                        }
                        Repeater {
                            id: marksView
                            objectName: "marks"
                            model: page.em
                            delegate: Rectangle {
                                id: markItem
                                objectName: record.nodetype === KXRecordType.Link ? "segmentMark" : "mark"
                                readonly property var rec: record
                                readonly property int row: index
                                readonly property int timeTick: rec.timeTick
                                readonly property string typeName: rec.action.type
                                readonly property bool current: page.em && page.em.currentIndex === row
                                readonly property bool isSegment: rec.nodetype === KXRecordType.Link
                                visible: rec.nodefilter
                                x: timeTick * lane.secondWidth - width / 2
                                y: isSegment ? lane.segmentTop : lane.markTop
                                width: isSegment ? 6 : 14
                                height: isSegment ? 12 : lane.markHeight
                                radius: 3
                                color: isSegment ? "#607d8b"
                                     : rec.action.typeIndex >= 0 ? page.typeColours[rec.action.typeIndex % page.typeColours.length]
                                     : "#bdbdbd"
                                border.width: current ? 2 : 0
                                border.color: "#212121"
                                Text {
                                    objectName: "markNumber"
                                    visible: !markItem.isSegment
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    y: -lane.markTop
                                    font.pixelSize: 10
                                    text: markItem.isSegment ? "" : markItem.rec.recordNum
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    drag.target: markItem
                                    drag.axis: Drag.XAxis
                                    drag.threshold: 2
                                    // The mark follows the pointer by the whole way it moved.
                                    drag.smoothed: false
                                    // The lane's Flickable would take a sideways drag for itself.
                                    preventStealing: true
                                    onPressed: page.em.moveTo(markItem.row)
                                    onReleased: {
                                        if (!drag.active && Math.abs(markItem.x + markItem.width / 2 - markItem.timeTick * lane.secondWidth) < 1)
                                            return
                                        var tick = Math.max(0, Math.round((markItem.x + markItem.width / 2) / lane.secondWidth))
                                        var answer = Number(page.em.updateTickTime(markItem.row, tick))
                                        moveResult.text = answer === 1 || answer === 0 ? ""
                                            : answer === -1 ? "不能移到当前时间之后"
                                            : answer === -3 ? "该时刻已有标记" : "没有这个标记"
                                        // Back to where the record says it is.
                                        markItem.x = Qt.binding(function() { return markItem.timeTick * lane.secondWidth - markItem.width / 2 })
                                    }
                                }
                            }
                        }
                    }
                }
                RowLayout {
                    Button {
                        objectName: "addMark"
                        text: "打点"
                        enabled: page.clock === "running"
                        onClicked: page.em.add()
                    }
                    Label { text: "在第" }
                    SpinBox {
                        id: insertSecond
                        objectName: "insertSecond"
                        from: 0
                        to: 100000
                        editable: true
                    }
                    Button {
                        objectName: "insertMark"
                        text: "秒插入标记"
                        enabled: page.clock === "running"
                        onClicked: {
                            var answer = Number(page.em.insertRecord(insertSecond.value))
                            moveResult.text = answer === 1 ? "" : answer === -1 ? "该时刻已有标记" : "不能插入到当前时间之后"
                        }
                    }
                    Button {
                        objectName: "removeMark"
                        text: "删除当前"
                        enabled: page.clock === "running" && page.em && page.em.currentIndex >= 0
                        onClicked: page.em.remove(page.em.currentIndex)
                    }
                    TouchField {
                        id: segmentName
                        objectName: "segmentName"
                        Layout.preferredWidth: 120
                        placeholderText: "环节名称"
                    }
                    Button {
                        objectName: "insertSegment"
                        text: "插入环节"
                        enabled: page.clock === "running" && segmentName.text !== "" && page.em && page.em.currentRecord !== null
                        onClicked: page.em.insertSegment(segmentName.text)
                    }
                    Label { id: moveResult; objectName: "timeLineResult"; color: "#b03030" }
                }
                // The record filter.
                RowLayout {
                    Label { text: "筛选:" }
                    ComboBox {
                        id: typeFilter
                        objectName: "typeFilter"
                        model: ["全部记录", "只看标记", "只看环节"]
                        onActivated: { page.em.filter.typefilter = index; page.em.reDealFilter() }
                    }
                    CheckBox {
                        objectName: "markFilter"
                        text: "只看重点"
                        onToggled: { page.em.filter.markfilter = checked ? 1 : 0; page.em.reDealFilter() }
                    }
                    ComboBox {
                        objectName: "roleFilter"
                        model: ["全部角色", "学生活动", "教师活动", "师生活动"]
                        onActivated: { page.em.filter.rolefilter = index; page.em.reDealFilter() }
                    }
                    Label {
                        objectName: "filterCount"
                        text: "显示 " + (page.em ? page.em.filterCount : 0) + " / " + (page.em ? page.em.totalCount : 0)
                    }
                }
            }
        }


        TabBar {
            id: tabs
            objectName: "evaluationTabs"
            Layout.fillWidth: true
            TabButton { objectName: "tabMarks"; text: "标记" }
            TabButton { objectName: "tabSeats"; text: "座位与教师" }
            TabButton { objectName: "tabCoursewares"; text: "课件" }
            TabButton { objectName: "tabOverall"; text: "总体评价" }
        }

        StackLayout {
            currentIndex: tabs.currentIndex
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The current mark, the time line as a list (in the filter's order), the camera.
            RowLayout {
                spacing: 6
                // ---- The current mark ----
                // A mark with many choices scrolls inside its panel rather than running below the window.
                ScrollView {
                    id: markScroll
                    objectName: "markScroll"
                    Layout.preferredWidth: 450
                    Layout.fillHeight: true
                    contentWidth: availableWidth
                    contentHeight: markBox.implicitHeight + 12
                    clip: true
                    GroupBox {
                        id: markBox
                        title: "当前标记"
                        x: 6
                        y: 6
                        // A width of its own, whatever the mark holds: the panels beside it stay put.
                        width: markScroll.availableWidth - 12
                        readonly property var rec: page.em ? page.em.currentRecord : null
                        readonly property bool isMark: rec !== null && rec.nodetype === KXRecordType.Record
                        ColumnLayout {
                            width: parent.width
                            Label {
                                objectName: "currentMark"
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                text: markBox.rec === null ? "(没有选中标记)"
                                    : markBox.isMark ? "#" + markBox.rec.recordNum + "  " + page.timeText(markBox.rec.timeTick) + "  " + (markBox.rec.action.type || "(未选活动)")
                                    : "环节 " + markBox.rec.segment + "  " + page.timeText(markBox.rec.timeTick)
                            }
                            // The activity types of the lesson's activity set.
                            Flow {
                                objectName: "activityTypes"
                                Layout.preferredWidth: 400
                                spacing: 4
                                Repeater {
                                    model: page.em ? page.em.activityIndicator.firstClassIndicatorSuit : []
                                    delegate: Button {
                                        objectName: "activityType"
                                        contentItem: PlainContent {
                                            horizontalAlignment: Text.AlignHCenter
                                            color: parent.highlighted ? parent.palette.brightText : parent.palette.buttonText
                                        }
                                        text: modelData.name
                                        checkable: false
                                        enabled: markBox.isMark
                                        highlighted: markBox.isMark && markBox.rec.action.typeIndex === index
                                        palette.button: page.typeColours[index % page.typeColours.length]
                                        onClicked: {
                                            var action = markBox.rec.action
                                            action.type = modelData.name
                                            action.typeIndex = index
                                            action.role = modelData.type
                                        }
                                    }
                                }
                            }
                            // The second-level activities of the chosen type, when its set has them.
                            Flow {
                                Layout.preferredWidth: 400
                                spacing: 4
                                readonly property var firsts: page.em ? page.em.activityIndicator.firstClassIndicatorSuit : []
                                readonly property var suit: markBox.isMark && markBox.rec.action.typeIndex >= 0 && markBox.rec.action.typeIndex < firsts.length
                                                            ? firsts[markBox.rec.action.typeIndex].secondLevelIndicatorSuit : null
                                Repeater {
                                    model: parent.suit ? parent.suit.secondLevelIndicatorSuit : []
                                    delegate: RadioButton {
                                        objectName: "activitySecond"
                                        contentItem: PlainContent {}
                                        text: modelData.name
                                        checked: markBox.rec.action.typeSecondIndex === index
                                        onClicked: {
                                            markBox.rec.action.typeSecond = modelData.name
                                            markBox.rec.action.typeSecondIndex = index
                                        }
                                    }
                                }
                            }
                            RowLayout {
                                enabled: markBox.isMark
                                Label { text: "教师引导" }
                                SpinBox {
                                    objectName: "teacherLeadScore"
                                    Layout.preferredWidth: 100
                                    from: 0; to: 10
                                    value: markBox.isMark ? markBox.rec.action.teacherLeadScore : 0
                                    onValueModified: markBox.rec.action.teacherLeadScore = value
                                }
                                Label { text: "学生回应" }
                                SpinBox {
                                    objectName: "studentEchoScore"
                                    Layout.preferredWidth: 100
                                    from: 0; to: 10
                                    value: markBox.isMark ? markBox.rec.action.studentEchoScore : 0
                                    onValueModified: markBox.rec.action.studentEchoScore = value
                                }
                                CheckBox {
                                    objectName: "markImportant"
                                    text: "重点"
                                    checked: markBox.rec !== null && markBox.rec.isMarked
                                    onToggled: markBox.rec.isMarked = checked
                                }
                            }
                            TouchField {
                                objectName: "markSubject"
                                Layout.preferredWidth: 240
                                placeholderText: "说明"
                                enabled: markBox.rec !== null
                                text: markBox.rec ? markBox.rec.subject : ""
                                onTextEdited: markBox.rec.subject = text
                            }
                            // Who the activity went from and to: the track read whole on its line, the
                            // choices below it.
                            RowLayout {
                                id: trackRow
                                enabled: markBox.isMark
                                readonly property var track: markBox.isMark ? markBox.rec.action.seatsTrack : null
                                readonly property var kinds: ["无", "全班", "小组", "教师", "学生"]
                                Label {
                                    objectName: "seatTrack"
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    text: trackRow.track === null ? "轨迹: -"
                                        : "轨迹: " + trackRow.kinds[trackRow.track.startingType]
                                          + (trackRow.track.startingType === KXSeatsTrackPointType.Student ? " " + trackRow.track.studentNumberA : "")
                                          + " → " + trackRow.kinds[trackRow.track.endingType]
                                          + (trackRow.track.endingType === KXSeatsTrackPointType.Student ? " " + trackRow.track.studentNumberB : "")
                                }
                            }
                            RowLayout {
                                enabled: markBox.isMark
                                ComboBox {
                                    objectName: "trackStartKind"
                                    model: ["起点…", "全班", "小组", "教师"]
                                    onActivated: if (index > 0) trackRow.track.startingType = index
                                }
                                ComboBox {
                                    objectName: "trackEndKind"
                                    model: ["终点…", "全班", "小组", "教师"]
                                    onActivated: if (index > 0) trackRow.track.endingType = index
                                }
                            }
                            NotesBox {
                                objectName: "markNotes"
                                notes: markBox.rec ? markBox.rec.textRecord : null
                            }
                        }
                    }
                }
                GroupBox {
                    title: "记录"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 6
                    Layout.bottomMargin: 6
                    Layout.fillHeight: true
                    ColumnLayout {
                        anchors.fill: parent
                        // A Repeater, not a ListView: a removed record's row goes at once.
                        ScrollView {
                            id: recordList
                            objectName: "recordList"
                            Layout.preferredWidth: 170
                            Layout.fillHeight: true
                            clip: true
                            Column {
                                Repeater {
                                    model: page.em
                                    delegate: ItemDelegate {
                                        objectName: "recordRow"
                                        width: 170
                                        height: record.nodefilter ? 26 : 0
                                        padding: 3
                                        visible: record.nodefilter
                                        highlighted: page.em.currentIndex === index
                                        contentItem: PlainContent {}
                                        text: (record.nodetype === KXRecordType.Link ? "环节 " + record.segment
                                               : "#" + record.recordNum + " " + (record.action.type || "-"))
                                              + "  " + page.timeText(record.timeTick)
                                        onClicked: page.em.moveTo(index)
                                    }
                                }
                            }
                        }
                    }
                }
                GroupBox {
                    id: clips
                    title: "摄像与片段"
                    Layout.alignment: Qt.AlignTop
                    Layout.margins: 6
                    property bool recording: false
                    property string path: ""
                    property int begin: 0
                    // Where a finished clip goes: the current mark's clips, else the lesson's whole.
                    readonly property var target: markBox.isMark ? markBox.rec.videoRecord
                                                  : page.em ? page.em.overallEvaluationModel.videoRecord : null
                    property string result: ""
                    // Ends the recording and keeps the clip where it goes.
                    function stop() {
                        mediaforge.stopRecord(0, clips.path)
                        clips.recording = false
                        var length = page.em.tickCount - clips.begin
                        var answer = clips.target ? Number(clips.target.addAVRecord(clips.path, clips.begin, length, 0, 0, 0)) : -1
                        clips.result = answer === 0 ? "片段已保存 (" + length + " 秒)" : "片段没有保存"
                    }
                    // Ends the recording without keeping it: the evaluation it belonged to goes.
                    function drop() {
                        mediaforge.stopRecord(0, clips.path)
                        clips.recording = false
                    }
                    ColumnLayout {
                        VlcVideoSurface {
                            id: preview
                            objectName: "evaluationPreview"
                            Layout.preferredWidth: 240
                            Layout.preferredHeight: 135
                        }
                        // The device's own name is the driver's (often English, "Synthetic Camera"): the
                        // teacher reads whether there is a camera; the name stays for the pointer.
                        Label {
                            objectName: "cameraName"
                            text: mediaforge.getVideoDeviceCount() > 0 ? "摄像头已连接" : "没有摄像头"
                            ToolTip.visible: cameraHover.hovered && mediaforge.getVideoDeviceCount() > 0
                            ToolTip.text: mediaforge.getVideoDeviceCount() > 0 ? mediaforge.getVideoDeviceName(0) : ""
                            HoverHandler { id: cameraHover }
                        }
                        RowLayout {
                            Button {
                                objectName: "startRecording"
                                text: "开始录像"
                                enabled: !clips.recording && page.clock === "running" && mediaforge.getVideoDeviceCount() > 0
                                onClicked: {
                                    var path = mediaforge.getVideoSaveFilePath()
                                    if (Number(mediaforge.startRecordVideo(0, path)) !== 0) {
                                        clips.result = "录像没有开始"
                                        return
                                    }
                                    clips.path = path
                                    clips.begin = page.em.tickCount
                                    clips.recording = true
                                    clips.result = ""
                                }
                            }
                            Button {
                                objectName: "stopRecording"
                                text: "停止录像"
                                enabled: clips.recording
                                onClicked: clips.stop()
                            }
                            BusyIndicator {
                                running: clips.recording
                                visible: running
                                implicitWidth: 24; implicitHeight: 24
                            }
                        }
                        // On a line of its own: the panel stands at the window's right edge.
                        Label {
                            objectName: "recordingState"
                            Layout.preferredWidth: 320
                            wrapMode: Text.Wrap
                            text: clips.recording ? "录像中 " + page.timeText((page.em ? page.em.tickCount : 0) - clips.begin) : clips.result
                        }
                        ListView {
                            id: clipList
                            objectName: "clipList"
                            Layout.preferredWidth: 320
                            Layout.preferredHeight: Math.min(contentHeight, 80)
                            clip: true
                            model: clips.target
                            // A clip by when it starts in the lesson and how long it runs; its file
                            // is named by an id that tells the teacher nothing.
                            delegate: Label {
                                objectName: "clip"
                                textFormat: Text.PlainText
                                readonly property string fileName: String(url).split("/").pop()
                                text: "片段 " + (index + 1) + "  " + page.timeText(begintick) + " 起, " + videolength + " 秒"
                                elide: Text.ElideMiddle
                                width: clipList.width
                            }
                        }
                    }
                }

            }

            ScrollView {
                clip: true
                RowLayout {
                    spacing: 6
                    GroupBox {
                        title: "座位"
                        Layout.alignment: Qt.AlignTop
                        ColumnLayout {
                            RowLayout {
                                Label { text: "点击座位:" }
                                RadioButton { id: seatAsStart; objectName: "seatAsStart"; text: "轨迹起点"; checked: true }
                                RadioButton { id: seatAsEnd; objectName: "seatAsEnd"; text: "轨迹终点" }
                            }
                            // The statistics above the map: a large class's map runs below the window.
                            RowLayout {
                                Button {
                                    objectName: "updateSeatStatistics"
                                    text: "统计座位"
                                    onClicked: page.em.updateSeatsStatisticalModel()
                                }
                                Label {
                                    objectName: "seatStatistics"
                                    text: "学生活动 " + seatStats.count + " 次"
                                }
                            }
                            ListView {
                                id: seatStats
                                Layout.preferredWidth: 360
                                Layout.preferredHeight: Math.min(contentHeight, 80)
                                clip: true
                                model: page.em ? page.em.seatsStatisticalModel : null
                                delegate: Label {
                                    objectName: "seatStatistic"
                                    textFormat: Text.PlainText
                                    text: studentNumber + " " + studentName + "  " + page.timeText(timeTick) + "  " + actionType
                                }
                            }
                            Grid {
                                objectName: "seatMap"
                                columns: 8
                                spacing: 2
                                Repeater {
                                    model: page.em ? page.em.seatsModel : null
                                    delegate: Rectangle {
                                        objectName: isBlank ? "blankSeat" : "seat"
                                        readonly property int seatNumber: number
                                        readonly property int actions: actionCount
                                        width: 44
                                        height: 30
                                        color: isBlank ? "transparent" : actionCount > 0 ? "#ffcc80" : "#bbdefb"
                                        border.color: isBlank ? "#eeeeee" : "#78909c"
                                        Column {
                                            anchors.centerIn: parent
                                            visible: !isBlank
                                            Text { textFormat: Text.PlainText; font.pixelSize: 10; text: name !== "" ? name : number; anchors.horizontalCenter: parent.horizontalCenter }
                                            Text { font.pixelSize: 9; color: "#555555"; text: actionCount > 0 ? "×" + actionCount : ""; anchors.horizontalCenter: parent.horizontalCenter }
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            enabled: !isBlank && markBox.isMark && page.clock === "running"
                                            onClicked: {
                                                var track = markBox.rec.action.seatsTrack
                                                if (seatAsStart.checked) {
                                                    track.startingType = KXSeatsTrackPointType.Student
                                                    track.studentNumberA = number
                                                } else {
                                                    track.endingType = KXSeatsTrackPointType.Student
                                                    track.studentNumberB = number
                                                }
                                                page.em.seatsModel.addActionOnSeat(number)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                    GroupBox {
                        title: "教师位置"
                        Layout.alignment: Qt.AlignTop
                        RowLayout {
                            Rectangle {
                                id: plan
                                objectName: "teacherPlan"
                                width: 240
                                height: 90
                                color: "#f5f5f5"
                                border.color: "#9e9e9e"
                                Text { anchors.horizontalCenter: parent.horizontalCenter; y: 2; text: "讲台"; font.pixelSize: 10; color: "#777777" }
                                Repeater {
                                    id: teacherPoints
                                    model: page.em ? page.em.teacherMovingPointsModel : null
                                    delegate: Rectangle {
                                        objectName: "teacherPoint"
                                        // Where the teacher stood, in hundredths of the plan's width and height.
                                        readonly property int planX: model.tx
                                        readonly property int planY: model.ty
                                        readonly property int timeTick: model.timeTick
                                        x: planX * plan.width / 100 - width / 2
                                        y: planY * plan.height / 100 - height / 2
                                        width: 8; height: 8; radius: 4
                                        color: "#3949ab"
                                    }
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    enabled: page.clock === "running"
                                    onClicked: page.em.teacherMovingPointsModel.add(page.em.tickCount,
                                        Math.round(mouse.x * 100 / plan.width), Math.round(mouse.y * 100 / plan.height))
                                }
                            }
                            Label {
                                objectName: "teacherPointCount"
                                text: teacherPoints.count + " 个位置"
                            }
                        }
                    }

                }
            }

            ScrollView {
                id: coursewareScroll
                clip: true
                contentWidth: availableWidth
                contentHeight: coursewareBox.implicitHeight + 12
                // ---- Coursewares ----
                GroupBox {
                    id: coursewareBox
                    objectName: "coursewareBox"
                    title: "课件"
                    x: 6
                    y: 6
                    width: coursewareScroll.availableWidth - 12
                    // Conversions under way, by courseware URL, and the last failure text.
                    property var converting: ({})
                    property string failure: ""
                    property var selectedPage: null
                    ColumnLayout {
                        width: parent.width
                        Repeater {
                            objectName: "coursewares"
                            model: page.em ? page.em.coursewareModel.coursewares : []
                            delegate: ColumnLayout {
                                id: cwItem
                                objectName: "courseware"
                                // A courseware that an emptied evaluation let go is gone before
                                // the list says so: its row shows nothing until then.
                                readonly property var cw: modelData
                                readonly property int pageCount: cw ? cw.pages.length : 0
                                readonly property bool converting: cw !== null && coursewareBox.converting[cw.url.toString()] !== undefined
                                RowLayout {
                                    Label { objectName: "coursewareName"; textFormat: Text.PlainText; text: cwItem.cw ? cwItem.cw.name + "  (" + cwItem.pageCount + " 页)" : "" }
                                    Button {
                                        objectName: "convertCourseware"
                                        text: "转换成图片"
                                        visible: pageCount === 0
                                        enabled: !cwItem.converting && page.clock !== "ready"
                                        onClicked: {
                                            var dir = page.em.coursewareModel.createCoursewareDirectoryUrl(page.em.courseId)
                                            var running = coursewareBox.converting
                                            running[cw.url.toString()] = dir.toString()
                                            coursewareBox.converting = running
                                            coursewareBox.failure = ""
                                            slidecast.start(cw.url, dir)
                                        }
                                    }
                                    BusyIndicator {
                                        objectName: "conversionBusy"
                                        running: cwItem.converting
                                        visible: running
                                        implicitWidth: 24; implicitHeight: 24
                                    }
                                    Label { text: cwItem.converting ? "正在转换…" : ""; objectName: "conversionState" }
                                }
                                ListView {
                                    id: pageStrip
                                    objectName: "coursewarePages"
                                    orientation: ListView.Horizontal
                                    Layout.preferredWidth: 900
                                    Layout.preferredHeight: pageCount > 0 ? 80 : 0
                                    spacing: 6
                                    clip: true
                                    model: cwItem.cw ? cwItem.cw.pages : []
                                    delegate: Rectangle {
                                        objectName: "coursewarePage"
                                        width: 120; height: 76
                                        border.width: coursewareBox.selectedPage === modelData ? 3 : 1
                                        border.color: coursewareBox.selectedPage === modelData ? "#1e88e5" : "#bdbdbd"
                                        Image {
                                            anchors.fill: parent
                                            anchors.margins: 3
                                            source: modelData.url
                                            fillMode: Image.PreserveAspectFit
                                            asynchronous: true
                                        }
                                        Text {
                                            anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 3
                                            text: (index + 1) + (modelData.textRecord.rowCount() > 0 ? " ✎" : "")
                                            font.pixelSize: 10
                                        }
                                        MouseArea { anchors.fill: parent; onClicked: coursewareBox.selectedPage = modelData }
                                    }
                                }
                            }
                        }
                        Label {
                            objectName: "conversionFailure"
                            visible: text !== ""
                            textFormat: Text.PlainText
                            text: coursewareBox.failure
                            color: "#b03030"
                        }
                        NotesBox {
                            objectName: "pageNotes"
                            visible: coursewareBox.selectedPage !== null
                            notes: coursewareBox.selectedPage ? coursewareBox.selectedPage.textRecord : null
                        }
                    }
                }

            }

            ScrollView {
                id: overallScroll
                clip: true
                contentWidth: availableWidth
                contentHeight: overallBox.implicitHeight + 12
                // ---- Overall evaluation ----
                GroupBox {
                    id: overallBox
                    title: "总体评价"
                    x: 6
                    y: 6
                    width: overallScroll.availableWidth - 12
                    readonly property var overall: page.em ? page.em.overallEvaluationModel : null
                    ColumnLayout {
                        Label {
                            objectName: "overallScore"
                            text: overallBox.overall ? "平均分 " + (overallBox.overall.avgScore || "-") + ", 未评 " + overallBox.overall.unEvaluatedCount + " 项" : ""
                        }
                        Repeater {
                            objectName: "overallItems"
                            model: overallBox.overall ? overallBox.overall.bigItems : []
                            delegate: ColumnLayout {
                                id: bigItem
                                objectName: "overallItem"
                                readonly property int bigIndex: index
                                Label { textFormat: Text.PlainText; text: modelData.name + "  平均 " + (modelData.avgScore || "-"); font.bold: true }
                                Repeater {
                                    model: modelData.smallItems
                                    delegate: RowLayout {
                                        id: smallItem
                                        objectName: "overallSubItem"
                                        readonly property int smallIndex: index
                                        Label { textFormat: Text.PlainText; text: modelData.name; Layout.preferredWidth: 200 }
                                        SpinBox {
                                            objectName: "overallSubScore"
                                            // A score stays within the item's points (unknown for
                                            // an old record: 100).
                                            from: 0; to: modelData.points > 0 ? modelData.points : 100
                                            readonly property int points: modelData.points || 0
                                            readonly property int score: modelData.score
                                            value: modelData.score
                                            onValueModified: overallBox.overall.setScore(bigItem.bigIndex, smallItem.smallIndex, value)
                                        }
                                        Label {
                                            objectName: "overallSubPoints"
                                            text: modelData.points > 0 ? "/ " + modelData.points + " 分" : ""
                                        }
                                    }
                                }
                            }
                        }
                        NotesBox {
                            objectName: "overallNotes"
                            notes: overallBox.overall ? overallBox.overall.textRecord : null
                        }
                    }
                }
            }
        }
    }


    Component.onDestruction: {
        // The program ends (told to by the system, or its window closed) with the evaluation
        // running: the clip being recorded is kept with its mark and the evaluation is written
        // now, for the lesson's next 评课 to go on from.
        if (page.clock === "running" && page.em) {
            page.keepRecording()
            page.em.saveRunning()
        } else if (clips.recording) {
            clips.drop()
        }
        if (mediaforge.getVideoDeviceCount() > 0)
            mediaforge.stopPreviewVideo(0, preview)
    }

    // The preview runs while the page is shown.
    Timer {
        interval: 0
        running: true
        onTriggered: if (mediaforge.getVideoDeviceCount() > 0) mediaforge.previewVideo(0, preview)
    }
}
