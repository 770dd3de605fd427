import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A descriptive field that travels to the cloud as a code (grade section, subject, lesson type):
// it offers the labels the system knows, as the cloud would give them back. A value outside
// them (an older lesson's) is shown and named as such until a label is chosen, never dropped
// without a word.
ColumnLayout {
    id: field
    property string label
    property string value
    property var labels: []
    signal edited(string text)
    spacing: 2
    function choose() { box.currentIndex = field.labels.indexOf(field.value) }
    onValueChanged: choose()
    onLabelsChanged: choose()
    Label { text: field.label; font.pixelSize: 12; color: "#555555" }
    ComboBox {
        id: box
        objectName: field.objectName + "Input"
        Layout.preferredWidth: 220
        model: field.labels
        displayText: currentIndex >= 0 ? currentText : field.value !== "" ? field.value : "请选择"
        delegate: ItemDelegate {
            objectName: field.objectName + "Choice"
            width: box.width
            text: modelData
            highlighted: box.highlightedIndex === index
        }
        onActivated: field.edited(field.labels[index])
        Component.onCompleted: field.choose()
    }
    Label {
        objectName: field.objectName + "Unknown"
        visible: field.value !== "" && field.labels.indexOf(field.value) < 0
        Layout.preferredWidth: 220
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: "#b03030"
        text: "“" + field.value + "”不是可选的值, 云端不会保存它, 请从列表中选择"
    }
}
