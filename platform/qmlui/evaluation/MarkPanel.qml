import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import KXQMLEnums 1.0
import ".."
import "words.js" as Words

// The current mark: its activity type and second-level activity, the scores, whether it is
// important, its note line, the seat track, its text notes and its board. A mark with many choices scrolls
// inside its panel rather than running below the window.
ScrollView {
    id: markScroll
    // The evaluation model and the touch keyboard its fields bring up.
    property var em: null
    property var keyboard: null
    // The record shown, and whether it is a mark (not a segment): the seat map and the camera
    // put what they take on it.
    readonly property alias rec: markBox.rec
    readonly property alias isMark: markBox.isMark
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
        readonly property var rec: em ? em.currentRecord : null
        readonly property bool isMark: rec !== null && rec.nodetype === KXRecordType.Record
        ColumnLayout {
            width: parent.width
            Label {
                objectName: "currentMark"
                Layout.fillWidth: true
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: markBox.rec === null ? "(没有选中标记)"
                    : markBox.isMark ? "#" + markBox.rec.recordNum + "  " + Words.timeText(markBox.rec.timeTick) + "  " + (markBox.rec.action.type || "(未选活动)")
                    : "环节 " + markBox.rec.segment + "  " + Words.timeText(markBox.rec.timeTick)
            }
            // The activity types of the lesson's activity set.
            Flow {
                objectName: "activityTypes"
                Layout.preferredWidth: 400
                spacing: 4
                Repeater {
                    model: em ? em.activityIndicator.firstClassIndicatorSuit : []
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
                        palette.button: Words.typeColour(index)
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
                readonly property var firsts: em ? em.activityIndicator.firstClassIndicatorSuit : []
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
                    from: markBox.isMark ? markBox.rec.action.lowestScore : 0
                    to: markBox.isMark ? markBox.rec.action.highestScore : 10
                    value: markBox.isMark ? markBox.rec.action.teacherLeadScore : 0
                    onValueModified: markBox.rec.action.teacherLeadScore = value
                }
                Label { text: "学生反馈" }
                SpinBox {
                    objectName: "studentEchoScore"
                    Layout.preferredWidth: 100
                    from: markBox.isMark ? markBox.rec.action.lowestScore : 0
                    to: markBox.isMark ? markBox.rec.action.highestScore : 10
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
                keyboard: markScroll.keyboard
                objectName: "markSubject"
                Layout.preferredWidth: 240
                placeholderText: "说明"
                enabled: markBox.rec !== null
                text: markBox.rec ? markBox.rec.subject : ""
                onTextEdited: markBox.rec.subject = text
            }
            // Who the activity went from and to: the track read whole on its line, with the
            // seating chart's names as the report gives them, the choices below it.
            RowLayout {
                id: trackRow
                enabled: markBox.isMark
                readonly property var track: markBox.isMark ? markBox.rec.action.seatsTrack : null
                // A point of the track: none, the class, a group, the teacher, or a student by number.
                function pointName(kind, number) {
                    var seats = markScroll.em ? markScroll.em.seatsModel : null
                    var row = seats && kind === KXSeatsTrackPointType.Student ? seats.getIndexByNumber(number) : -1
                    return Words.trackPointName(kind, number, row >= 0 ? seats.get(row).name : "")
                }
                Label {
                    objectName: "seatTrack"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: trackRow.track === null ? "轨迹: -"
                        : "轨迹: " + trackRow.pointName(trackRow.track.startingType, trackRow.track.studentNumberA)
                          + " → " + trackRow.pointName(trackRow.track.endingType, trackRow.track.studentNumberB)
                }
            }
            // The choosers show the current mark's own track: its class, group or teacher, "学生"
            // for a seat (chosen on the seat map), the prompt for none.
            RowLayout {
                enabled: markBox.isMark
                TrackChooser {
                    objectName: "trackStartKind"
                    prompt: "起点…"
                    kind: trackRow.track ? trackRow.track.startingType : 0
                    onChosen: trackRow.track.startingType = choice
                }
                TrackChooser {
                    objectName: "trackEndKind"
                    prompt: "终点…"
                    kind: trackRow.track ? trackRow.track.endingType : 0
                    onChosen: trackRow.track.endingType = choice
                }
            }
            NotesBox {
                keyboard: markScroll.keyboard
                objectName: "markNotes"
                notes: markBox.rec ? markBox.rec.textRecord : null
            }
            // The mark's board to draw on; its board text is the mark's.
            DrawingBoard {
                objectName: "markBoard"
                Layout.fillWidth: true
                visible: markBox.rec !== null
                boardHeight: 150
                boardText: markBox.rec ? markBox.rec.mutidata : ""
                onEdited: markBox.rec.mutidata = text
            }
        }
    }
}
