import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Asks before a running evaluation is left: "back" (返回) and "cancel" (放弃) throw it
// away; "close" (the window) keeps it in its record on disk, where the lesson's next
// evaluation takes it up.
Dialog {
    id: leaveDialog
    objectName: "leaveDialog"
    // The evaluation page, which tells what the evaluation holds and leaves it.
    property var page
    property string action: ""
    anchors.centerIn: parent
    width: Math.min(page.width - 40, 480)
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: action === "close" ? "评课还在进行, 要关闭窗口吗?"
         : action === "back" ? "评课还在进行, 要放弃并返回吗?"
         : "要放弃这次评课吗?"
    function ask(what) {
        action = what
        summary = page.runningSummary()
        open()
    }
    property string summary: ""
    ColumnLayout {
        width: leaveDialog.availableWidth
        spacing: 12
        Label {
            objectName: "leaveText"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: leaveDialog.action === "close"
                ? "关闭时本次评课 (" + leaveDialog.summary + ") 保存在本课的评课记录里, 下次在本课点 评课 时可以接着进行。"
                : "本次评课的 " + leaveDialog.summary + ", 以及评分和笔记, 都将丢失, 不能恢复。"
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "leaveConfirm"
                text: leaveDialog.action === "close" ? "保存并关闭"
                    : leaveDialog.action === "back" ? "放弃并返回" : "放弃评课"
                onClicked: leaveDialog.accept()
            }
            Button {
                objectName: "leaveStay"
                text: "继续评课"
                highlighted: true
                onClicked: leaveDialog.reject()
            }
        }
    }
    onAccepted: page.leave(action)
}
