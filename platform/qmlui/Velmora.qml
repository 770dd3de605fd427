import QtQuick 2.15
import QtQuick.Window 2.15
import QmlVlc 1.0

// Stand-in for the program's QML interface: shows that the published objects exist and can be
// closed, and signs in: the sign-in page until an account is signed in (or the saved details
// signed it in at start-up), then the account's name with a way to sign out.
Window {
    id: root
    // Signed in: at start-up from the saved details (skipLogin), or by a completed sign-in.
    readonly property bool signedIn: accountManagerModel
                                     && (accountManagerModel.skipLogin
                                         || accountManagerModel.loginState === "Login.Success.")
    visible: true
    width: 520
    height: 680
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
        // The sign-in page. An empty password field signs in with the saved password when there is one.
        Column {
            objectName: "signInPage"
            visible: !root.signedIn
            spacing: 6
            Rectangle {
                width: 240; height: 30; color: "white"; border.color: "#8899aa"
                TextInput {
                    id: accountInput
                    objectName: "accountInput"
                    anchors.fill: parent; anchors.margins: 5
                    text: accountManagerModel.account
                    onTextEdited: accountManagerModel.account = text
                }
            }
            Rectangle {
                width: 240; height: 30; color: "white"; border.color: "#8899aa"
                TextInput {
                    id: passwordInput
                    objectName: "passwordInput"
                    anchors.fill: parent; anchors.margins: 5
                    echoMode: TextInput.Password
                }
                Text {
                    anchors.fill: parent; anchors.margins: 5
                    visible: passwordInput.text === "" && accountManagerModel.hasSavedPassword
                    text: "(已保存的密码)"; color: "#999999"
                }
            }
            Text {
                objectName: "rememberPassword"
                text: (accountManagerModel.rememberPassword ? "☑" : "☐") + " 记住密码"
                MouseArea {
                    anchors.fill: parent
                    onClicked: accountManagerModel.rememberPassword = !accountManagerModel.rememberPassword
                }
            }
            Rectangle {
                objectName: "loginButton"
                width: 120; height: 32; radius: 6; color: "#3c78b5"
                Text { anchors.centerIn: parent; text: "登录"; color: "white" }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        accountManagerModel.account = accountInput.text
                        accountManagerModel.password = passwordInput.text
                        accountManagerModel.login(accountInput.text, passwordInput.text)
                        passwordInput.text = ""
                    }
                }
            }
            Text {
                objectName: "errorInfo"
                text: accountManagerModel.errorInfo
                color: "#b03030"
            }
        }
        // What stands for the home page: the signed-in account, and signing out.
        Row {
            objectName: "homePage"
            visible: root.signedIn
            spacing: 10
            Text { text: "已登录: " + accountManagerModel.account; font.pixelSize: 16 }
            Text {
                objectName: "logoutButton"
                text: "退出登录"; color: "#3c78b5"; font.pixelSize: 16
                MouseArea { anchors.fill: parent; onClicked: accountManagerModel.logout() }
            }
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

    onSignedInChanged: console.info("page " + (signedIn ? "home" : "sign-in"))

    Component.onCompleted: {
        if (mediaforge.getVideoDeviceCount() > 0)
            mediaforge.previewVideo(0, preview)
        console.info("Velmora window shown; login state " + accountManagerModel.loginState
                     + "; version " + appInfo.version + "; page " + (signedIn ? "home" : "sign-in"))
    }
}
