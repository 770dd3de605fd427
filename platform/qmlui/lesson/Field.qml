import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import ".."

// One descriptive field; `history` >= 0 draws suggestions from that name history.
ColumnLayout {
    id: field
    // The lesson whose name histories suggest.
    property var course: null
    property string label
    property string value
    property int history: -1
    property alias input: input
    signal edited(string text)
    spacing: 2
    Label { text: field.label; font.pixelSize: 12; color: "#555555" }
    TextField {
        id: input
        objectName: field.objectName + "Input"
        Layout.preferredWidth: 220
        text: field.value
        onTextEdited: {
            field.edited(text)
            if (field.history >= 0) {
                field.course.matchHistoryType = field.history
                field.course.matchWord = text
            }
        }
        onActiveFocusChanged: {
            if (activeFocus && field.history >= 0)
                field.course.matchHistoryType = field.history
        }
    }
    // The suggestions of the lesson object while this field has the focus.
    Column {
        objectName: field.objectName + "Suggestions"
        visible: input.activeFocus && field.history >= 0 && field.course.matchHistoryType === field.history
                 && field.course.matchListInHistory.length > 0
        Repeater {
            model: parent.visible ? field.course.matchListInHistory : []
            delegate: ItemDelegate {
                objectName: "suggestion"
                width: 220
                height: 26
                contentItem: PlainContent {}
                text: modelData
                onClicked: {
                    field.edited(modelData)
                    input.focus = false
                }
            }
        }
    }
}
