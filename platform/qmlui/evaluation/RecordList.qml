import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import KXQMLEnums 1.0
import ".."
import "words.js" as Words

// The time line as a list, in the filter's order: a click makes a record the current one.
GroupBox {
    id: recordListBox
    // The evaluation model, whose records the list shows.
    property var em: null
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
                    model: em
                    delegate: ItemDelegate {
                        objectName: "recordRow"
                        width: 170
                        height: record.nodefilter ? 26 : 0
                        padding: 3
                        visible: record.nodefilter
                        highlighted: em.currentIndex === index
                        contentItem: PlainContent {}
                        text: (record.nodetype === KXRecordType.Link ? "环节 " + record.segment
                               : "#" + record.recordNum + " " + (record.action.type || "-"))
                              + "  " + Words.timeText(record.timeTick)
                        onClicked: em.moveTo(index)
                    }
                }
            }
        }
    }
}
