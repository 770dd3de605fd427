import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// An evaluation set: first-level criteria, each with scored second-level criteria. Loaded by a
// store's section, whose loader holds the template (tmpl) and the names' prefix.
ColumnLayout {
    readonly property var tmpl: parent ? parent.tmpl : null
    readonly property string prefix: parent ? parent.prefix : ""
    spacing: 2
    Repeater {
        objectName: prefix + "Items"
        model: tmpl ? tmpl.firstLevelIndicatorModel : null
        delegate: ColumnLayout {
            objectName: "criterion"
            readonly property var criterion: firstLevelIndicatorItem
            Layout.fillWidth: true
            RowLayout {
                Layout.fillWidth: true
                Label { text: "一级指标" }
                TextField {
                    objectName: "criterionName"
                    Layout.fillWidth: true
                    placeholderText: "一级指标"
                    text: criterion.name
                    onTextEdited: criterion.name = text
                }
                ToolButton {
                    objectName: "criterionRemove"
                    text: "✕"
                    onClicked: tmpl.firstLevelIndicatorModel.remove(index)
                }
            }
            // Each second-level criterion: its name, then its points on a line of their own.
            Repeater {
                model: criterion.secondLevelIndicatorModel
                delegate: GridLayout {
                    objectName: "subCriterion"
                    readonly property var sub: secondLevelIndicatorItem
                    readonly property int subIndex: index
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    columns: 3
                    rowSpacing: 0
                    Label { text: "二级指标" }
                    TextField {
                        objectName: "subCriterionName"
                        Layout.fillWidth: true
                        placeholderText: "二级指标"
                        text: sub.name
                        onTextEdited: sub.name = text
                    }
                    ToolButton {
                        objectName: "subCriterionRemove"
                        text: "✕"
                        ToolTip.visible: hovered
                        ToolTip.text: "删除这项二级指标"
                        onClicked: criterion.secondLevelIndicatorModel.remove(subIndex)
                    }
                    Label { text: "分值" }
                    SpinBox {
                        objectName: "subCriterionScore"
                        from: 0
                        to: 100
                        editable: true
                        value: sub.score
                        onValueModified: sub.score = value
                    }
                }
            }
            Button {
                objectName: "addSubCriterion"
                text: "添加二级指标"
                onClicked: criterion.secondLevelIndicatorModel.add()
            }
        }
    }
    Button {
        objectName: prefix + "AddItem"
        text: "添加一级指标"
        onClicked: tmpl.firstLevelIndicatorModel.add()
    }
}
