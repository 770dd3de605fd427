import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The seats' statistics: each student activity at a seat, counted from the whole time line when
// asked for.
GroupBox {
    // The evaluation page, whose model (em) and time format the statistics read.
    property var page
    title: "座位统计"
    Layout.alignment: Qt.AlignTop
    ColumnLayout {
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
    }
}
