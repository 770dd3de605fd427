import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "words.js" as Words

// Asks before a running evaluation is left or ended, naming what it holds: "back" (返回) keeps it
// as an interrupted evaluation, which the lesson's next 评课 goes on with (继续), or throws it
// away; "cancel" (放弃) throws it away; "finish" (结束) ends it for good; "close" (the window)
// keeps it in its record on disk, where the lesson's next evaluation takes it up.
Dialog {
    id: leaveDialog
    objectName: "leaveDialog"
    // The evaluation model, the marks on the time line (one item a record, with its clips),
    // whether a clip is being recorded, and the page's way to leave or end the evaluation
    // (leave(action): false when it could not be kept or ended).
    property var em: null
    property var marks: null
    property bool recording: false
    property var leave: null
    property string action: ""
    // Why keeping the evaluation failed; the evaluation runs on.
    property string failure: ""
    anchors.centerIn: parent
    width: Math.min(parent.width - 40, 520)
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: action === "close" ? "评课还在进行, 要关闭窗口吗?"
         : action === "back" ? "评课还在进行, 要返回首页吗?"
         : action === "finish" ? "要结束这次评课吗?"
         : "要放弃这次评课吗?"
    function ask(what) {
        action = what
        failure = ""
        open()
    }
    // What the running evaluation holds, while the question is open: its marks, the clips of its
    // marks and of the lesson, and how long it has run, the clock's time as it goes on.
    readonly property string summary: {
        if (!opened || !em)
            return ""
        var clipCount = em.overallEvaluationModel.videoRecord.rowCount()
        for (var i = 0; marks && i < marks.count; ++i) {
            var mark = marks.itemAt(i)
            if (mark)
                clipCount += mark.rec.videoRecord.rowCount() + mark.rec.audioRecord.rowCount()
        }
        return em.recordCount + " 个标记、" + clipCount + " 个片段, 已评 " + Words.timeText(em.tickCount)
            + (recording ? ", 正在录像" : "")
    }
    // A keep or a close whose write failed: the dialog again, naming why.
    function tellFailure(what, why) {
        action = what === "keep" ? "back" : what
        failure = why
        open()
    }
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
                ? em.finishQuestion(leaveDialog.summary)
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
            visible: em !== null && em.saving === true
            text: "正在保存评课…"
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            enabled: em !== null && em.saving !== true
            Button {
                objectName: "leaveKeep"
                text: "保留并返回"
                visible: leaveDialog.action === "back"
                // The dialog stays, saying that it saves, until the page goes home or names why not.
                onClicked: {
                    leaveDialog.failure = ""
                    if (!leaveDialog.leave("keep"))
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
                    else if (leaveDialog.leave("finish"))
                        leaveDialog.close()
                    else
                        leaveDialog.failure = "评课没有结束, 记录没有保存下来: " + leaveDialog.em.finishFailure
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
        if (!leaveDialog.leave(action) && action === "close")
            tellFailure("close", "评课没有保存下来, 还在进行; 请检查磁盘空间后再试。")
    }
}
