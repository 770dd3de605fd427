import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import KXQMLEnums 1.0
import "words.js" as Words

// The time line: the lesson's marks and segments along its seconds (a mark is dragged to another
// second), the buttons that add, insert and remove them, and the record filter.
Pane {
    id: panel
    // The evaluation model, whether its clock runs, and the touch keyboard of its fields.
    property var em: null
    property bool running: false
    property var keyboard: null
    // The marks on the line, one item a record, for what the page counts of them.
    readonly property alias marks: marksView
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
            // Brings a second of the lesson into view, when it is not. The view then stays there
            // while the clock runs on, unless that second stands at the lesson's end.
            function reveal(tick) {
                var x = lane.xOf(tick)
                if (x < contentX + 16 || x > contentX + width - 16) {
                    place(x - width / 2)
                    following = contentX >= endX - 2
                }
            }
            onContentXChanged: if (!placing) following = contentX >= endX - 2
            onEndXChanged: if (following) place(endX)
            onWidthChanged: if (following) place(endX)
            Connections {
                target: em
                function onCurrentRecordChanged() {
                    var rec = em.currentRecord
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
                // Second 0 stands this far in from the lane's left end, so that a mark there
                // shows whole, its number too, like every later one.
                readonly property real origin: 10
                function xOf(tick) { return origin + tick * secondWidth }
                readonly property int seconds: Math.max(120, (em ? em.tickCount : 0) + 30)
                readonly property int markTop: 14
                readonly property int markHeight: 26
                readonly property int segmentTop: markTop + markHeight + 2
                readonly property int scaleTop: segmentTop + 14
                width: origin * 2 + seconds * secondWidth
                height: scaleTop + 14
                color: "#fafafa"
                border.color: "#cccccc"
                // The minute scale.
                Repeater {
                    model: Math.ceil(lane.seconds / 60) + 1
                    delegate: Text {
                        x: lane.xOf(index * 60) + 2
                        y: lane.scaleTop
                        font.pixelSize: 10
                        color: "#888888"
                        text: index + "′"
                    }
                }
                // Now.
                Rectangle {
                    x: lane.xOf(em ? em.tickCount : 0)
                    width: 2
                    height: parent.height
                    color: "#d32f2f"
                }
                Repeater {
                    id: marksView
                    objectName: "marks"
                    model: em
                    delegate: Rectangle {
                        id: markItem
                        objectName: record.nodetype === KXRecordType.Link ? "segmentMark" : "mark"
                        readonly property var rec: record
                        readonly property int row: index
                        readonly property int timeTick: rec.timeTick
                        readonly property string typeName: rec.action.type
                        readonly property bool current: em && em.currentIndex === row
                        readonly property bool isSegment: rec.nodetype === KXRecordType.Link
                        visible: rec.nodefilter
                        x: lane.xOf(timeTick) - width / 2
                        y: isSegment ? lane.segmentTop : lane.markTop
                        width: isSegment ? 6 : 14
                        height: isSegment ? 12 : lane.markHeight
                        radius: 3
                        color: isSegment ? "#607d8b"
                             : rec.action.typeIndex >= 0 ? Words.typeColour(rec.action.typeIndex)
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
                            onPressed: em.moveTo(markItem.row)
                            onReleased: {
                                if (!drag.active && Math.abs(markItem.x + markItem.width / 2 - lane.xOf(markItem.timeTick)) < 1)
                                    return
                                var tick = Math.max(0, Math.round((markItem.x + markItem.width / 2 - lane.origin) / lane.secondWidth))
                                var answer = Number(em.updateTickTime(markItem.row, tick))
                                moveResult.text = answer === 1 || answer === 0 ? ""
                                    : answer === -1 ? "不能移到当前时间之后"
                                    : answer === -3 ? "该时刻已有标记" : "没有这个标记"
                                // Back to where the record says it is.
                                markItem.x = Qt.binding(function() { return lane.xOf(markItem.timeTick) - markItem.width / 2 })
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
                enabled: panel.running
                onClicked: em.add()
            }
            Label { text: "在第" }
            SpinBox {
                id: insertSecond
                objectName: "insertSecond"
                from: 0
                to: 100000
                editable: true
                // A second is a plain number ("1000", never "1,000").
                textFromValue: function(value) { return String(value) }
                valueFromText: function(text) { return Number(text) }
                validator: IntValidator { bottom: insertSecond.from; top: insertSecond.to }
            }
            Button {
                objectName: "insertMark"
                text: "秒插入标记"
                enabled: panel.running
                onClicked: {
                    var answer = Number(em.insertRecord(insertSecond.value))
                    moveResult.text = answer === 1 ? "" : answer === -1 ? "该时刻已有标记" : "不能插入到当前时间之后"
                }
            }
            Button {
                objectName: "removeMark"
                text: "删除当前"
                enabled: panel.running && em && em.currentIndex >= 0
                onClicked: em.remove(em.currentIndex)
            }
            TouchField {
                id: segmentName
                keyboard: panel.keyboard
                objectName: "segmentName"
                Layout.preferredWidth: 96
                placeholderText: "环节名称"
            }
            // The second the segment starts at; empty: the clock's.
            TouchField {
                id: segmentSecond
                keyboard: panel.keyboard
                objectName: "segmentSecond"
                Layout.preferredWidth: 56
                placeholderText: "现在"
                validator: IntValidator { bottom: 0 }
                inputMethodHints: Qt.ImhDigitsOnly
            }
            Button {
                objectName: "insertSegment"
                text: "插入环节"
                enabled: panel.running && segmentName.text !== "" && em
                onClicked: {
                    var second = segmentSecond.text === "" ? em.tickCount : Number(segmentSecond.text)
                    var answer = Number(em.insertSegmentAt(segmentName.text, second))
                    moveResult.text = answer === 1 ? "" : answer === -2 ? "不能插入到当前时间之后" : "没有这个时刻"
                }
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
                onActivated: { em.filter.typefilter = index; em.reDealFilter() }
            }
            CheckBox {
                objectName: "markFilter"
                text: "只看重点"
                onToggled: { em.filter.markfilter = checked ? 1 : 0; em.reDealFilter() }
            }
            ComboBox {
                objectName: "roleFilter"
                model: ["全部角色", "学生活动", "教师活动", "师生活动"]
                onActivated: { em.filter.rolefilter = index; em.reDealFilter() }
            }
            Label {
                objectName: "filterCount"
                text: "显示 " + (em ? em.filterCount : 0) + " / " + (em ? em.totalCount : 0)
            }
        }
    }
}
