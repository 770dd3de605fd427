import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A seating chart: eight seats a row; a click makes a seat blank or not; the selected seat
// takes a student's name; the lectern stands left, in the centre or right. Loaded by a store's
// section, whose loader holds the template (tmpl) and the names' prefix.
ColumnLayout {
    readonly property var tmpl: parent ? parent.tmpl : null
    readonly property string prefix: parent ? parent.prefix : ""
    id: seatsEdit
    spacing: 4
    property int selected: -1
    readonly property var chart: tmpl ? tmpl.seatsTableModel : null
    RowLayout {
        Label { text: "讲台:" }
        Repeater {
            model: ["左", "中", "右"]
            delegate: RadioButton {
                objectName: ["lecternLeft", "lecternCenter", "lecternRight"][index]
                text: modelData
                checked: seatsEdit.chart && seatsEdit.chart.lecternPos === index
                onClicked: seatsEdit.chart.lecternPos = index
            }
        }
    }
    Grid {
        objectName: prefix + "Seats"
        columns: 8
        spacing: 2
        Repeater {
            id: seatRepeater
            model: seatsEdit.chart
            delegate: Rectangle {
                objectName: "seat"
                readonly property string seatName: name
                readonly property bool blank: isBlank
                width: 32
                height: 18
                color: isBlank ? "#eeeeee" : (index === seatsEdit.selected ? "#f0c36d" : "#9cc3e6")
                border.color: "#8899aa"
                // The student's name; a seat nobody is named for stays plain (its number is
                // given when the chart is saved, and means nothing to the teacher here).
                Text {
                    objectName: "seatLabel"
                    anchors.centerIn: parent
                    width: parent.width - 2
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    font.pixelSize: 10
                    textFormat: Text.PlainText
                    text: isBlank ? "" : name
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        if (isBlank) {
                            seatsEdit.chart.setIsBlank(index, false)
                            seatsEdit.selected = index
                        } else if (seatsEdit.selected === index) {
                            seatsEdit.chart.setIsBlank(index, true)
                            seatsEdit.selected = -1
                        } else {
                            seatsEdit.selected = index
                        }
                    }
                }
            }
        }
    }
    // The name box shows the selected seat's own name, to be changed in place.
    onSelectedChanged: studentName.text = selected >= 0 ? chart.get(selected).name : ""
    RowLayout {
        Button {
            objectName: prefix + "FillRow"
            text: "填满本行"
            enabled: seatsEdit.selected >= 0
            // Every seat of the selected seat's row, not only those left of it.
            onClicked: seatsEdit.chart.setSeats(Math.min(Math.floor(seatsEdit.selected / 8) * 8 + 7,
                                                        seatRepeater.count - 1))
        }
        Label { text: "学生姓名" }
        TextField {
            id: studentName
            objectName: prefix + "StudentName"
            Layout.preferredWidth: 90
            placeholderText: seatsEdit.selected >= 0 ? "未命名" : "先选座位"
            enabled: seatsEdit.selected >= 0
            onTextEdited: seatsEdit.chart.setStudentName(seatsEdit.selected, text)
        }
    }
}
