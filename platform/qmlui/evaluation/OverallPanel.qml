import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The overall evaluation: a score for each second-level item of the lesson's evaluation set, within
// its points, the averages, a board for each first-level item, and the text notes and the board of
// the lesson as a whole.
ScrollView {
    id: overallScroll
    objectName: "overallScroll"
    // The evaluation model and the touch keyboard its notes bring up.
    property var em: null
    property var keyboard: null
    // After 结束 the record is saved and goes to the report and the cloud as it is: a score or a
    // drawing changed here then would show on this page alone, so the panel takes none.
    property bool locked: false
    clip: true
    contentWidth: availableWidth
    contentHeight: overallBox.implicitHeight + 12
    GroupBox {
        id: overallBox
        title: "总体评价"
        x: 6
        y: 6
        width: overallScroll.availableWidth - 12
        readonly property var overall: em ? em.overallEvaluationModel : null
        ColumnLayout {
            Label {
                objectName: "overallLocked"
                visible: overallScroll.locked
                text: "评课已结束, 评分和总体评价不能再改"
                color: "#b06000"
            }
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
                                // Typed, the score is taken on Return or when the box loses the
                                // keyboard; the box refuses a number past the points.
                                editable: true
                                enabled: !overallScroll.locked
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
                    // The first-level item's own board; its board text is the item's.
                    DrawingBoard {
                        objectName: "overallItemBoard"
                        Layout.preferredWidth: 480
                        Layout.fillWidth: false
                        boardHeight: 200
                        enabled: !overallScroll.locked
                        boardText: modelData.boardData
                        onEdited: modelData.boardData = text
                    }
                }
            }
            NotesBox {
                keyboard: overallScroll.keyboard
                objectName: "overallNotes"
                notes: overallBox.overall ? overallBox.overall.textRecord : null
                enabled: !overallScroll.locked
            }
            // The lesson's board as a whole, to draw on; its board text is the overall evaluation's.
            DrawingBoard {
                objectName: "overallBoard"
                Layout.preferredWidth: 480
                // A layout fills its row by itself: this one keeps the picture's shape.
                Layout.fillWidth: false
                boardHeight: 200
                visible: overallBox.overall !== null
                enabled: !overallScroll.locked
                boardText: overallBox.overall ? overallBox.overall.boardData : ""
                onEdited: overallBox.overall.boardData = text
            }
        }
    }
}
