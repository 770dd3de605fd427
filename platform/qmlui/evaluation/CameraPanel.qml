import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QmlVlc 1.0
import ".."
import "words.js" as Words

// The camera: its preview, recording a clip into a temporary file that the current mark (else the
// lesson as a whole) takes when the recording stops, and every clip the evaluation keeps, each with
// its mark and the length its file records.
GroupBox {
    id: clips
    // The evaluation model, and whether its clock runs.
    property var em: null
    property bool running: false
    // The current mark's panel, whose mark takes a finished clip.
    property var mark
    // The preview surface, which the page starts and stops with itself.
    readonly property alias previewSurface: preview
    title: "摄像与片段"
    Layout.alignment: Qt.AlignTop
    Layout.margins: 6
    property bool recording: false
    property string path: ""
    property int begin: 0
    // Where a finished clip goes: the current mark's clips, else the lesson's whole.
    readonly property var markRecord: mark && mark.isMark ? mark.rec : null
    readonly property var target: markRecord ? markRecord.videoRecord
                                  : em ? em.overallEvaluationModel.videoRecord : null
    // The running record names the recording and where it goes, so that a kill does not lose it.
    onMarkRecordChanged: if (clips.recording && em) em.noteRecording(clips.path, clips.begin, clips.markRecord)
    property string result: ""
    // The length of the clip just kept, until the next recording; -1 for none. The clip counts as
    // saved only once the running record on disk names it: a kill before that would lose it.
    property int keptLength: -1
    readonly property string keptText: keptLength < 0 ? ""
        : em && em.clipFailure !== "" ? "片段还没有写入评课进度: " + em.clipFailure
        : em && em.clipWriting ? "正在保存片段 (" + keptLength + " 秒)…"
        : "片段已保存 (" + keptLength + " 秒)"
    // Ends the recording and keeps the clip where it goes, with the length its file records: the
    // lesson clock may have counted fewer seconds on a busy machine. A file that tells no length
    // is no playable recording and is not kept.
    function stop() {
        mediaforge.stopRecord(0, clips.path)
        clips.recording = false
        var seconds = Number(mediaforge.getMediaDuration(clips.path))
        if (seconds < 0) {
            if (em)
                em.noteRecording("", 0, null)
            clips.result = "片段没有保存: 录像文件不完整"
            return
        }
        var length = Math.round(seconds)
        // The model writes a kept clip to the running record at once; keptText follows it.
        var answer = clips.target ? Number(clips.target.addAVRecord(clips.path, clips.begin, length, 0, 0, 0)) : -1
        clips.result = answer === 0 ? "" : "片段没有保存"
        clips.keptLength = answer === 0 ? length : -1
        // The recording is a clip now (or nothing): the running record names it no more.
        if (em)
            em.noteRecording("", 0, null)
    }
    // Ends the recording without keeping it: the evaluation it belonged to goes.
    function drop() {
        mediaforge.stopRecord(0, clips.path)
        clips.recording = false
        if (em)
            em.noteRecording("", 0, null)
    }
    ColumnLayout {
        VlcVideoSurface {
            id: preview
            objectName: "evaluationPreview"
            Layout.preferredWidth: 240
            Layout.preferredHeight: 135
        }
        // The device's own name is the driver's (often English, "Synthetic Camera"): the
        // teacher reads whether there is a camera; the name stays for the pointer.
        Label {
            objectName: "cameraName"
            text: mediaforge.getVideoDeviceCount() > 0 ? "摄像头已连接" : "没有摄像头"
            PlainToolTip {
                visible: cameraHover.hovered && mediaforge.getVideoDeviceCount() > 0
                text: mediaforge.getVideoDeviceCount() > 0 ? mediaforge.getVideoDeviceName(0) : ""
            }
            HoverHandler { id: cameraHover }
        }
        RowLayout {
            Button {
                objectName: "startRecording"
                text: "开始录像"
                enabled: !clips.recording && clips.running && mediaforge.getVideoDeviceCount() > 0
                onClicked: {
                    var path = mediaforge.getVideoSaveFilePath()
                    if (Number(mediaforge.startRecordVideo(0, path)) !== 0) {
                        clips.result = "录像没有开始"
                        return
                    }
                    clips.path = path
                    clips.begin = em.tickCount
                    clips.recording = true
                    clips.result = ""
                    clips.keptLength = -1
                    em.noteRecording(path, clips.begin, clips.markRecord)
                }
            }
            Button {
                objectName: "stopRecording"
                text: "停止录像"
                enabled: clips.recording
                onClicked: clips.stop()
            }
            BusyIndicator {
                running: clips.recording
                visible: running
                implicitWidth: 24; implicitHeight: 24
            }
        }
        // On a line of its own: the panel stands at the window's right edge.
        Label {
            objectName: "recordingState"
            Layout.preferredWidth: 320
            wrapMode: Text.Wrap
            // What became of a recording cut off by a kill shows after 继续, until a clip's own word.
            text: clips.recording ? "录像中 " + Words.timeText((em ? em.tickCount : 0) - clips.begin)
                  : clips.keptLength >= 0 ? clips.keptText
                  : clips.result !== "" ? clips.result : em ? em.recoveryNotice : ""
        }
        // Every clip of the evaluation, in the order they were recorded, whichever mark is
        // current; the current mark's own stand out.
        ListView {
            id: clipList
            objectName: "clipList"
            Layout.preferredWidth: 320
            Layout.preferredHeight: Math.min(contentHeight, 80)
            clip: true
            model: em ? em.clipsModel : null
            ScrollBar.vertical: ScrollBar {
                policy: clipList.contentHeight > clipList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            // A clip by whose it is, when it starts in the lesson and how long it runs; its
            // file is named by an id that tells the teacher nothing.
            delegate: Label {
                objectName: "clip"
                textFormat: Text.PlainText
                readonly property string fileName: String(url).split("/").pop()
                readonly property string owner: markNumber > 0 ? "标记 #" + markNumber
                                                : segment !== "" ? "环节 " + segment : "整节课"
                readonly property bool ofCurrentMark: clips.mark !== null && clips.mark.isMark
                                                      && markNumber === clips.mark.rec.recordNum
                text: "片段 " + (index + 1) + "  " + owner + "  " + Words.timeText(begintick) + " 起, " + videolength + " 秒"
                font.bold: ofCurrentMark
                elide: Text.ElideMiddle
                width: clipList.width - 12
            }
        }
    }
}

