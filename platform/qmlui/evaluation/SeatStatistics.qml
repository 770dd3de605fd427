import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "words.js" as Words

// The seats' statistics: each student activity at a seat, counted from the whole time line when
// asked for.
GroupBox {
    id: seatStatisticsBox
    // The evaluation model, whose statistics and seating chart the list reads.
    property var em: null
    title: "座位统计"
    Layout.alignment: Qt.AlignTop
    ColumnLayout {
        RowLayout {
            Button {
                objectName: "updateSeatStatistics"
                text: "统计座位"
                onClicked: em.updateSeatsStatisticalModel()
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
            model: em ? em.seatsStatisticalModel : null
            delegate: Label {
                objectName: "seatStatistic"
                textFormat: Text.PlainText
                // Who, as the report names them: 全班, 小组, or the seat's number with its name.
                text: Words.actorName(studentNumber, studentName) + "  " + Words.timeText(timeTick) + "  " + actionType
            }
        }
    }
}
