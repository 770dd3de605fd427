import QtQuick 2.15
import QtQuick.Window 2.15
import QmlVlc 1.0

// Stand-in for the program's QML interface: shows that the published objects exist and can be
// closed.
Window {
    id: root
    visible: true
    width: 520
    height: 520
    title: "维莫拉"
    color: "#f4f6f8"

    Column {
        anchors.centerIn: parent
        spacing: 14

        Text {
            text: "维莫拉 " + appInfo.version
            font.pixelSize: 26
            color: "#1f3a5f"
        }
        Text {
            objectName: "loginState"
            text: "登录状态: " + (accountManagerModel ? accountManagerModel.loginState : "")
            font.pixelSize: 18
        }
        Text {
            text: "摄像头: " + mediaforge.getVideoDeviceCount() + "   忙碌状态: " + busyIndicatorState.state
            font.pixelSize: 14
            color: "#555555"
        }
        // The first camera's preview (a synthetic camera where there is no real one).
        VlcVideoSurface {
            id: preview
            objectName: "cameraPreview"
            width: 320
            height: 180
            onFramePresented: {
                if (framesPresented === 1)
                    console.info("camera preview shows its first picture")
            }
        }
        Rectangle {
            width: 120
            height: 40
            radius: 6
            color: closeArea.pressed ? "#2b5b8c" : "#3c78b5"
            Text {
                anchors.centerIn: parent
                text: "关闭"
                color: "white"
                font.pixelSize: 16
            }
            MouseArea {
                id: closeArea
                anchors.fill: parent
                onClicked: root.close()
            }
        }
    }

    onClosing: {
        if (mediaforge.getVideoDeviceCount() > 0)
            mediaforge.stopPreviewVideo(0, preview)
    }

    Component.onCompleted: {
        if (mediaforge.getVideoDeviceCount() > 0)
            mediaforge.previewVideo(0, preview)
        console.info("Velmora window shown; login state " + accountManagerModel.loginState
                     + "; version " + appInfo.version)
    }
}
