import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Asks before a running evaluation is left or ended, naming what it holds: "back" (返回) keeps it
// as an interrupted evaluation, which the lesson's next 评课 goes on with (继续), or throws it
// away; "cancel" (放弃) throws it away; "finish" (结束) ends it for good; "close" (the window)
// keeps it in its record on disk, where the lesson's next evaluation takes it up.
Dialog {
    id: leaveDialog
    objectName: "leaveDialog"
    // The evaluation page, which tells what the evaluation holds and leaves it.
    property var page
    property string action: ""
    // Why keeping the evaluation failed; the evaluation runs on.
    property string failure: ""
    anchors.centerIn: parent
    width: Math.min(page.width - 40, 520)
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: action === "close" ? "评课还在进行, 要关闭窗口吗?"
         : action === "back" ? "评课还在进行, 要返回首页吗?"
         : action === "finish" ? "要结束这次评课吗?"
         : "要放弃这次评课吗?"
    function ask(what) {
        action = what
        failure = ""
        summary = page.runningSummary()
        open()
    }
    // A keep or a close whose write failed: the dialog again, naming why.
    function tellFailure(what, why) {
        action = what === "keep" ? "back" : what
        failure = why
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
                : leaveDialog.action === "back"
                ? "本次评课: " + leaveDialog.summary + "。保留并返回: 评课作为中断的评课留在本课里, 计时停下, 下次在本课点 评课 后点 继续 接着进行。"
                  + "放弃并返回: 评课连同评分和笔记都将丢失, 不能恢复。"
                : leaveDialog.action === "finish"
                ? page.em.finishQuestion(leaveDialog.summary)
                : "本次评课的 " + leaveDialog.summary + ", 以及评分和笔记, 都将丢失, 不能恢复。"
        }
        Label {
            objectName: "leaveFailure"
            Layout.fillWidth: true
            visible: text !== ""
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: "#b03030"
            text: leaveDialog.failure
        }
        Label {
            objectName: "leaveSaving"
            visible: page.em !== null && page.em.saving === true
            text: "正在保存评课…"
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            enabled: page.em !== null && page.em.saving !== true
            Button {
                objectName: "leaveKeep"
                text: "保留并返回"
                visible: leaveDialog.action === "back"
                // The dialog stays, saying that it saves, until the page goes home or names why not.
                onClicked: {
                    leaveDialog.failure = ""
                    if (!page.leave("keep"))
                        leaveDialog.failure = "评课没有保存下来, 还在进行; 请检查磁盘空间后再试。"
                }
            }
            Button {
                objectName: "leaveConfirm"
                text: leaveDialog.action === "close" ? "保存并关闭"
                    : leaveDialog.action === "back" ? "放弃并返回"
                    : leaveDialog.action === "finish" ? "结束评课" : "放弃评课"
                // An end that could not keep the record leaves the dialog open, naming why, for
                // the teacher to put it right and end again.
                onClicked: {
                    if (leaveDialog.action !== "finish")
                        leaveDialog.accept()
                    else if (page.leave("finish"))
                        leaveDialog.close()
                    else
                        leaveDialog.failure = "评课没有结束, 记录没有保存下来: " + page.em.finishFailure
                            + "。评课还在进行; 处理后请再点 结束评课。"
                }
            }
            Button {
                objectName: "leaveStay"
                text: "继续评课"
                highlighted: true
                onClicked: leaveDialog.reject()
            }
        }
    }
    onAccepted: {
        if (!page.leave(action) && action === "close")
            tellFailure("close", "评课没有保存下来, 还在进行; 请检查磁盘空间后再试。")
    }
}
