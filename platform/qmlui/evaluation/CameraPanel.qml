import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QmlVlc 1.0
import ".."
import "words.js" as Words

// The camera: its preview, and the evaluation's recording session, which records a clip for the
// mark current at its start (else the lesson as a whole) and keeps it; and every clip the
// evaluation keeps, each with its mark and the length its file records.
GroupBox {
    id: clips
    // The evaluation model, and whether its clock runs.
    property var em: null
    property bool running: false
    // The current mark's panel, whose clips stand out in the list.
    property var mark
    // The preview surface, which the page starts and stops with itself.
    readonly property alias previewSurface: preview
    title: "摄像与片段"
    Layout.alignment: Qt.AlignTop
    Layout.margins: 6
    readonly property var session: em ? em.recordingSession : null
    // Recording, or a stopped recording on its way to its clip: the evaluation waits for it.
    readonly property bool recording: session !== null && (session.recording || session.keeping)
    // Stops the recording for a page that goes; its clip is kept on the session's worker, which
    // the page does not wait for.
    function keepNow() {
        if (session)
            session.keepNow()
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
                enabled: clips.session !== null && clips.session.idle && clips.running
                         && mediaforge.getVideoDeviceCount() > 0
                onClicked: clips.session.start(mediaforge)
            }
            Button {
                objectName: "stopRecording"
                text: "停止录像"
                enabled: clips.session !== null && clips.session.recording
                onClicked: clips.session.stop()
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
            textFormat: Text.PlainText
            // What became of a recording cut off by a kill shows after 继续, until a clip's own word.
            text: !clips.session ? ""
                  : clips.session.recording ? "录像中 " + Words.timeText((em ? em.tickCount : 0) - clips.session.beginTick)
                  : clips.session.words !== "" ? clips.session.words : em.recoveryNotice
        }
        // A clip that could not be kept stays offered until it is kept or let go, also after 结束
        // and in a later run (the finished record names it).
        RowLayout {
            visible: clips.session !== null && clips.session.held
            Button {
                objectName: "keepClipAgain"
                text: "再试"
                onClicked: clips.session.keepAgain()
            }
            Button {
                objectName: "letClipGo"
                text: "不要了"
                onClicked: clips.session.letGo()
            }
        }
        // Recordings an earlier run left that cannot be recovered, told once.
        Label {
            objectName: "leftoverNotice"
            Layout.preferredWidth: 320
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            visible: text !== ""
            text: mediaforge.leftoverNotice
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

