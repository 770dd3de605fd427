import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import KXQMLEnums 1.0

// The seat map of the lesson's seating chart: a click on a seat during the evaluation counts an
// activity there and makes it the current mark's track start or end.
GroupBox {
    id: seatMapBox
    // The evaluation model, and whether its clock runs.
    property var em: null
    property bool running: false
    // The current mark's panel: a seat clicked while a mark is current starts or ends its track.
    property var mark
    title: "座位"
    Layout.alignment: Qt.AlignTop
    ColumnLayout {
        RowLayout {
            Label { text: "点击座位:" }
            RadioButton { id: seatAsStart; objectName: "seatAsStart"; text: "轨迹起点"; checked: true }
            RadioButton { id: seatAsEnd; objectName: "seatAsEnd"; text: "轨迹终点" }
        }
        Grid {
            objectName: "seatMap"
            columns: 8
            spacing: 2
            Repeater {
                model: em ? em.seatsModel : null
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
                        enabled: !isBlank && mark && mark.isMark && seatMapBox.running
                        onClicked: {
                            var track = mark.rec.action.seatsTrack
                            if (seatAsStart.checked) {
                                track.startingType = KXSeatsTrackPointType.Student
                                track.studentNumberA = number
                            } else {
                                track.endingType = KXSeatsTrackPointType.Student
                                track.studentNumberB = number
                            }
                            em.seatsModel.addActionOnSeat(number)
                        }
                    }
                }
            }
        }
    }
}
