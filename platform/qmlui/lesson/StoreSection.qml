import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import ".."

// One template store: its list, the chosen template (shiftyItem), the default, and the store's
// operations. `kind` names the editor below.
ColumnLayout {
    id: section
    // While a cloud call runs, nothing else starts.
    property bool busy: false
    property var store
    property string title
    property string kind
    // The template being edited (the store's new one, or a listed one) and whether it is new.
    property var editing: null
    property bool editingNew: false
    // The template being edited is a colleague's (a shared lesson's choice): shown, not saved.
    property bool editingStandIn: false
    // A listed template the user clicked; the chosen one is the store's shiftyItem.
    readonly property var chosen: store.shiftyItem
    spacing: 4

    function create() {
        if (kind === "activity")
            editing = store.createIndicator()
        else if (kind === "evaluation")
            editing = store.createIndicator()
        else
            editing = store.createSeatsTable()
        editingNew = true
    }
    function finishEditing() {
        if (editingNew) {
            if (kind === "seats")
                store.finishCreateSeatsTable()
            else
                store.finishCreateIndicator()
        } else {
            if (kind === "seats")
                store.saveSeatsTable(editing)
            else
                store.saveIndicator(editing)
        }
    }
    function cancelEditing() {
        if (editingNew) {
            if (kind === "seats")
                store.cancelCreateSeatsTable()
            else
                store.cancelCreateIndicator()
        } else if (editingStandIn) {
            // Nothing of a colleague's template was stored: there is nothing to reload.
        } else if (kind === "seats") {
            store.resetSeatsTable(editing)
        } else {
            store.reloadData()
        }
        editing = null
    }
    // A finished cloud call of this section's editor closes it.
    Connections {
        target: busyIndicatorState
        enabled: section.editing !== null && section.waiting
        function onStateChanged(state) {
            if (state.indexOf("kDone") === 0) {
                section.waiting = false
                if (section.kind === "seats" && section.editingNew)
                    section.store.cancelCreateSeatsTable()
                section.editing = null
            } else if (state.indexOf("kIdle") === 0) {
                section.waiting = false
            }
        }
    }
    property bool waiting: false

    Label { text: section.title; font.bold: true; font.pixelSize: 15 }
    Label {
        objectName: section.objectName + "Chosen"
        textFormat: Text.PlainText
        text: "已选: " + (section.chosen ? section.chosen.name : "(无)")
    }
    ListView {
        id: templateList
        objectName: section.objectName + "List"
        Layout.preferredWidth: 300
        Layout.preferredHeight: Math.min(Math.max(contentHeight, 28), 90)
        clip: true
        model: section.store
        delegate: ItemDelegate {
            objectName: "templateRow"
            width: templateList.width
            height: 28
            highlighted: storeItem === section.chosen
            font.bold: highlighted
            contentItem: PlainContent {}
            // What became of the template beside the cloud's version (unsent work, deleted in the
            // cloud) follows its name; whole on hover.
            text: (storeItem.isDefault ? "★ " : "") + storeItem.name
                  + (storeItem.cloudNote ? " · " + storeItem.cloudNote : "")
            PlainToolTip {
                visible: parent.hovered && storeItem.cloudNote !== ""
                text: storeItem.cloudNote
            }
            onClicked: {
                section.store.shiftyItem = storeItem
                section.store.shiftyIndex = index
            }
        }
    }
    Flow {
        Layout.preferredWidth: 300
        spacing: 4
        SmallButton {
            objectName: section.objectName + "Create"
            text: "新建"
            enabled: section.editing === null && !section.busy
            onClicked: section.create()
        }
        SmallButton {
            objectName: section.objectName + "Copy"
            text: "复制"
            enabled: section.chosen !== null && section.editing === null && !section.busy
            onClicked: {
                if (section.kind === "seats")
                    section.store.saveAsSeatsTable(section.chosen)
                else
                    section.store.saveAsIndicator(section.chosen)
            }
        }
        SmallButton {
            objectName: section.objectName + "Edit"
            text: "编辑"
            enabled: section.chosen !== null && section.editing === null && !section.busy
            onClicked: {
                section.editing = section.chosen
                section.editingNew = false
                section.editingStandIn = !section.store.shiftyListed
            }
        }
        SmallButton {
            objectName: section.objectName + "Delete"
            text: "删除"
            enabled: section.chosen !== null && section.store.shiftyListed && section.editing === null
                     && !section.busy
            onClicked: section.store.remove(section.chosen)
        }
        SmallButton {
            objectName: section.objectName + "Default"
            text: section.chosen && section.chosen.isDefault ? "取消默认" : "设为默认"
            enabled: section.chosen !== null && section.store.shiftyListed && section.editing === null
                     && !section.busy
            onClicked: section.store.changeDefault(section.chosen)
        }
    }

    Label {
        objectName: section.objectName + "StandInNote"
        visible: section.chosen !== null && !section.store.shiftyListed
        text: "同事的模板: 可以查看和复制, 不能在这里修改、删除或设为默认"
        color: "#555555"
        wrapMode: Text.Wrap
        Layout.preferredWidth: 300
    }

    // The editor of the template being edited.
    Frame {
        objectName: section.objectName + "Editor"
        visible: section.editing !== null
        Layout.preferredWidth: 300
        ColumnLayout {
            width: parent.width
            spacing: 4
            Label { text: "模板名称" }
            TextField {
                objectName: section.objectName + "Name"
                Layout.fillWidth: true
                placeholderText: "模板名称"
                text: section.editing ? section.editing.name : ""
                onTextEdited: section.editing.name = text
            }
            Loader {
                Layout.fillWidth: true
                active: section.editing !== null
                sourceComponent: section.kind === "activity" ? activityEditor
                               : section.kind === "evaluation" ? evaluationEditor : seatsEditor
                // Read by the loaded editor through its parent.
                property var tmpl: section.editing
                property string prefix: section.objectName
            }
            RowLayout {
                Button {
                    objectName: section.objectName + "Save"
                    text: "保存模板"
                    enabled: !section.busy && (section.editingNew || !section.editingStandIn)
                    onClicked: {
                        section.waiting = true
                        section.finishEditing()
                    }
                }
                Button {
                    objectName: section.objectName + "Cancel"
                    text: "取消"
                    enabled: !section.busy
                    onClicked: section.cancelEditing()
                }
            }
        }
    }

    Component { id: activityEditor; ActivityEditor {} }
    Component { id: evaluationEditor; EvaluationSetEditor {} }
    Component { id: seatsEditor; SeatsEditor {} }
}
