import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// An activity set: its first-level activities, each with a name and who acts. Loaded by a store's
// section, whose loader holds the template (tmpl) and the names' prefix.
ColumnLayout {
    readonly property var tmpl: parent ? parent.tmpl : null
    readonly property string prefix: parent ? parent.prefix : ""
    spacing: 2
    Repeater {
        objectName: prefix + "Items"
        model: tmpl ? tmpl.firstClassIndicatorSuit : []
        // The name and who acts, on two lines: side by side they are wider than the frame.
        delegate: ColumnLayout {
            id: actRow
            objectName: "activityItem"
            readonly property var activityItem: modelData
            readonly property int itemIndex: index
            Layout.fillWidth: true
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Label { text: "活动 " + (actRow.itemIndex + 1) }
                TextField {
                    objectName: "itemName"
                    Layout.fillWidth: true
                    placeholderText: "活动名称"
                    text: actRow.activityItem.name
                    onTextEdited: actRow.activityItem.name = text
                }
                ToolButton {
                    objectName: "itemRemove"
                    text: "✕"
                    ToolTip.visible: hovered
                    ToolTip.text: "删除这项活动"
                    onClicked: tmpl.remove(actRow.itemIndex)
                }
            }
            // Who acts: 0 students, 1 the teacher, 2 teacher and students.
            RowLayout {
                spacing: 0
                Label { text: "谁来做:"; leftPadding: 4 }
                Repeater {
                    model: ["学生", "教师", "师生"]
                    delegate: RadioButton {
                        objectName: ["roleStudent", "roleTeacher", "roleBoth"][index]
                        text: modelData
                        checked: actRow.activityItem.type === index
                        onClicked: actRow.activityItem.type = index
                    }
                }
            }
        }
    }
    Button {
        objectName: prefix + "AddItem"
        text: "添加活动"
        onClicked: tmpl.add()
    }
}
