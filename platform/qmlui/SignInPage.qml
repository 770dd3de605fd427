import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Signing in: account, password, remembering them, and the sign-in with its state and the
// system's text when it fails. With a saved password the password field may stay empty: the
// account manager signs in with the saved one ("signing in without typing").
Page {
    objectName: "signInPage"
    readonly property bool signingIn: accountManagerModel.loginState === "Login.Ing."
    readonly property bool withSavedPassword: passwordInput.text === "" && accountManagerModel.hasSavedPassword

    function signIn() {
        accountManagerModel.account = accountInput.text
        accountManagerModel.password = passwordInput.text
        accountManagerModel.login(accountInput.text, passwordInput.text)
        passwordInput.text = ""
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 10
        width: 300

        Label {
            text: "登录"
            font.pixelSize: 24
            color: "#1f3a5f"
        }
        TextField {
            id: accountInput
            objectName: "accountInput"
            Layout.fillWidth: true
            placeholderText: "账号"
            text: accountManagerModel.account
            enabled: !signingIn
            onTextEdited: accountManagerModel.account = text
        }
        TextField {
            id: passwordInput
            objectName: "passwordInput"
            Layout.fillWidth: true
            placeholderText: accountManagerModel.hasSavedPassword ? "(已保存的密码)" : "密码"
            echoMode: TextInput.Password
            enabled: !signingIn
            onAccepted: signIn()
        }
        CheckBox {
            objectName: "rememberPassword"
            text: "记住密码"
            checked: accountManagerModel.rememberPassword
            onToggled: accountManagerModel.rememberPassword = checked
        }
        RowLayout {
            spacing: 10
            Button {
                objectName: "loginButton"
                text: signingIn ? "登录中…" : (withSavedPassword ? "免输密码登录" : "登录")
                enabled: !signingIn
                highlighted: true
                onClicked: signIn()
            }
            BusyIndicator {
                objectName: "loginBusy"
                running: signingIn
                visible: running
                Layout.preferredHeight: 32
                Layout.preferredWidth: 32
            }
        }
        Label {
            objectName: "errorInfo"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: accountManagerModel.errorInfo
            // The text of this page's sign-in: a sign-out (back to "Login.Init.") leaves the last
            // refusal in the model, which a fresh page does not show.
            visible: accountManagerModel.loginState !== "Login.Init."
            color: accountManagerModel.loginState === "Login.Fail." ? "#b03030" : "#555555"
        }
    }
}
