import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The system messages with the filter the model offers (all, with a category, flagged), flag and
// delete.
ColumnLayout {
    id: messageList
    // The message model (KxMessageMode) with its filter.
    property var messages: null
    Layout.fillWidth: true
    Layout.fillHeight: true
    Layout.preferredWidth: 2
    RowLayout {
        Label { text: "消息"; font.pixelSize: 18; color: "#1f3a5f" }
        Label {
            objectName: "messageTotal"
            text: messageList.messages ? "共 " + messageList.messages.totalCount + " 条" : ""
            color: "#555555"
        }
    }
    TabBar {
        objectName: "messageFilter"
        Layout.fillWidth: true
        currentIndex: messageList.messages ? messageList.messages.filterType : 0
        onCurrentIndexChanged: if (messageList.messages) messageList.messages.filterType = currentIndex
        TabButton { objectName: "messageFilterAll"; text: "全部" }
        TabButton { objectName: "messageFilterCategory"; text: "分类" }
        TabButton { objectName: "messageFilterFlagged"; text: "已标记" }
    }
    ListView {
        objectName: "messageList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: messageList.messages
        // The model marks the rows that pass the filter; the others are hidden and take no
        // room (the view manages the visibility of its delegates, so the row inside hides).
        delegate: Item {
            width: ListView.view.width
            height: model.filter ? row.implicitHeight : 0
            Frame {
            id: row
            objectName: "messageRow"
            width: parent.width
            visible: model.filter
            ColumnLayout {
                anchors.fill: parent
                RowLayout {
                    Label {
                        objectName: "messageTitle"
                        textFormat: Text.PlainText
                        text: model.title
                        font.bold: true
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                    }
                    Label { text: model.date + " " + model.time; color: "#555555" }
                }
                Label {
                    objectName: "messageContent"
                    textFormat: Text.PlainText
                    text: model.content
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                RowLayout {
                    ToolButton {
                        objectName: "flagButton"
                        text: model.isflag ? "⚑ 取消标记" : "⚐ 标记"
                        onClicked: messageList.messages.changeFlag(index)
                    }
                    ToolButton {
                        objectName: "messageDeleteButton"
                        text: "删除"
                        onClicked: messageList.messages.remove(index)
                    }
                }
            }
            }
        }
    }
}
