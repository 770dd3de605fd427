import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import ".."

// One lesson of the list: its name and time, the outcome of a transfer started here or where it
// stands, and its operations.
Frame {
    id: lessonRow
    objectName: "lessonRow"
    // The home page, with the lesson list's model and what the page keeps of its dialogs.
    property var homePage
    // The lesson of the row (the list's courseItem role).
    property var course: null
    // Where the lesson stands: a fact of the lesson, shown whenever its row is. Between transfers
    // it says whether the lesson holds changes the cloud does not have (needUpload), the same
    // after a restart; opening a report downloads, it changes nothing of that.
    function uploadText(state) {
        switch (state) {
        case "kUploading": return "上传中…"
        case "kDownloadIng": return "下载中…"
        }
        if (shown().deletedInCloud)
            return "已在云端删除, 本机的修改未上传"
        return shown().needUpload || shown().onlyInHere ? "未上传" : "已上传"
    }
    // How an upload the teacher started went: shown in the row's place of the state while this
    // page stays, then the state again. A failure says the reason the lesson gives for it.
    function statusText(status, failure) {
        switch (status) {
        case "kUploading": return "上传中…"
        case "kUploadSuccess": return "上传成功"
        case "kUploadFailed": return "上传失败: " + (failure ? failure : "课程没有全部传到云端, 请稍后重试")
        case "kUploadNameRepeat": return "上传失败: 云端已有同名课程"
        }
        return ""
    }
    function timeText() {
        var when = shown().courseDatetime
        if (when && !isNaN(when.getTime()))
            return Qt.formatDateTime(when, "yyyy-MM-dd HH:mm")
        return shown().name !== shown().courseName ? shown().name : ""
    }
    // Asked of the lesson when the row is made: the home page is made anew each time it shows.
    function evaluationText() {
        if (!course)
            return ""
        if (course.evaluationInterrupted())
            return "评课中断"
        return course.hasReport() ? "已评课" : "未评课"
    }
    // A row being removed may lose its lesson object before it goes (a property
    // that held it reads null then, unannounced): the bindings ask each time.
    function shown() { return course ? course : homePage.noLesson }
    ColumnLayout {
        anchors.fill: parent
        spacing: 4
        RowLayout {
            ElidedLabel {
                objectName: "lessonName"
                text: shown().courseName !== "" ? shown().courseName : shown().name
                font.pixelSize: 16
                font.bold: true
                Layout.fillWidth: true
                Layout.maximumWidth: wholeWidth
            }
            // When the lesson is held and who holds it: its name stands beside it already.
            Label {
                objectName: "lessonTime"
                textFormat: Text.PlainText
                text: lessonRow.timeText() + (shown().creatorName !== "" ? "  " + shown().creatorName : "")
                color: "#555555"
            }
            // Whether the lesson was evaluated, or its evaluation was left to go on with later.
            Label {
                objectName: "lessonEvaluation"
                text: lessonRow.evaluationText()
                color: text === "评课中断" ? "#b06000" : "#555555"
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 0 }
            BusyIndicator {
                objectName: "transferBusy"
                running: shown().uploadState === "kUploading" || shown().uploadState === "kDownloadIng"
                         || shown().uploadStatus === "kUploading"
                visible: running
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
            }
            // One text in one place: the outcome of what the teacher started
            // on this page while there is one, else where the lesson stands.
            Label {
                objectName: "uploadState"
                visible: lessonRowOutcome.text === ""
                text: lessonRow.uploadText(shown().uploadState)
                color: "#555555"
            }
            // A failure's reason can be the cloud's text: plain, one line, whole on hover.
            ElidedLabel {
                id: lessonRowOutcome
                objectName: "uploadStatus"
                visible: text !== ""
                text: ""
                color: text.indexOf("失败") >= 0 ? "#b03030" : text.indexOf("还没有") === 0 ? "#555555" : "#2e7d32"
                Layout.fillWidth: true
                Layout.maximumWidth: wholeWidth
            }
            Connections {
                target: course
                function onUploadStatusChanged(status) { lessonRowOutcome.text = lessonRow.statusText(status, course.uploadFailure) }
                function onUploadStateChanged(state) {
                    if (state === "kDownloadFail")
                        lessonRowOutcome.text = "下载失败: 云端没有给出评课记录, 请稍后重试"
                    else if (state === "kDownloadIng" || state === "kDownloadComplete")
                        lessonRowOutcome.text = ""
                }
            }
        }
        // What a synchronisation or an upload did beside the cloud's version: a kept copy of this
        // device's work, or the lesson deleted in the cloud. Whole on hover.
        ElidedLabel {
            objectName: "cloudNote"
            visible: text !== ""
            text: shown().cloudNote ? shown().cloudNote : ""
            color: "#b06000"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
        }
        RowLayout {
            spacing: 4
            ToolButton {
                objectName: "favouriteButton"
                text: shown().isFavorite ? "★ 已收藏" : "☆ 收藏"
                onClicked: homePage.courseModel.changeFavorite(course)
            }
            ToolButton {
                objectName: "openButton"
                text: "编辑"
                onClicked: shell.showPage("lesson", { course: course })
            }
            ToolButton {
                objectName: "evaluateButton"
                text: "评课"
                enabled: shown().isPrivate
                onClicked: shell.showPage("evaluation", { course: course })
            }
            ToolButton {
                objectName: "previewButton"
                text: "查看报告"
                enabled: homePage.previewing === null
                onClicked: {
                    if (!homePage.preview(course))
                        lessonRowOutcome.text = "还没有评课报告: 这节课评完并保存后才有报告"
                }
            }
            ToolButton {
                objectName: "uploadButton"
                text: "上传"
                enabled: shown().isPrivate && shown().uploadState !== "kUploading"
                onClicked: course.upload()
            }
            ToolButton {
                objectName: "shareButton"
                text: "分享"
                enabled: shown().isPrivate
                onClicked: homePage.share(course)
            }
            ToolButton {
                objectName: "deleteButton"
                text: "删除"
                onClicked: {
                    // The status tells the outcome of this deletion, not an earlier one.
                    homePage.courseModel.courseStatus = "kNormal"
                    homePage.deleted = true
                    homePage.courseModel.removeCourse(course)
                }
            }
        }
    }
}
