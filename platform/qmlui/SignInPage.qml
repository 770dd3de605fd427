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

    // Shown after a sign-out: the next teacher at this computer types a name of her own.
    property bool afterSignOut: false
    // The cursor stands where the teacher types first: the account, or the password when the
    // account is filled in already. After a sign-out it stands in the account field, the name
    // left there selected, so that another teacher's name typed straight away replaces it.
    Component.onCompleted: {
        if (afterSignOut || accountInput.text === "") {
            accountInput.forceActiveFocus()
            accountInput.selectAll()
        } else {
            passwordInput.forceActiveFocus()
        }
    }

    // Why this page did not send a sign-in: no account typed, or no password typed and none saved.
    // A refusal of the cloud follows the sign-in state and is the account manager's own text, whole.
    property string pageRefusal: ""

    // The fields are disabled while the sign-in runs, which takes their focus: a refusal gives it
    // back to the password, to be typed again.
    Connections {
        target: accountManagerModel
        function onLoginStateChanged(state) {
            if (state === "Login.Fail.")
                passwordInput.forceActiveFocus()
        }
    }

    // Every field signs in with Enter; an empty account, or an empty password (none saved), is
    // refused here, with a word, and nothing is sent: the cloud would count the empty password's
    // digest as a wrong one, and would be asked about an account nobody named.
    function signIn() {
        if (signingIn)
            return
        if (accountInput.text.trim() === "") {
            pageRefusal = "请输入账号"
            accountInput.forceActiveFocus()
            return
        }
        if (passwordInput.text === "" && !accountManagerModel.hasSavedPassword) {
            pageRefusal = "请输入密码"
            passwordInput.forceActiveFocus()
            return
        }
        pageRefusal = ""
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
        Label { text: "账号"; color: "#555555" }
        TextField {
            id: accountInput
            objectName: "accountInput"
            Layout.fillWidth: true
            placeholderText: "账号"
            text: accountManagerModel.account
            enabled: !signingIn
            onTextEdited: {
                accountManagerModel.account = text
                pageRefusal = ""
            }
            // With a password typed Enter signs in; else it goes on to the password field (where
            // Enter signs in with the saved password, when there is one). An empty account is
            // refused at once.
            onAccepted: {
                if (text.trim() !== "" && passwordInput.text === "")
                    passwordInput.forceActiveFocus()
                else
                    signIn()
            }
        }
        Label { text: "密码"; color: "#555555" }
        TextField {
            id: passwordInput
            objectName: "passwordInput"
            Layout.fillWidth: true
            placeholderText: accountManagerModel.hasSavedPassword ? "(已保存的密码)" : "密码"
            echoMode: TextInput.Password
            enabled: !signingIn
            onTextEdited: pageRefusal = ""
            onAccepted: signIn()
        }
        CheckBox {
            objectName: "rememberPassword"
            text: "记住密码"
            checked: accountManagerModel.rememberPassword
            onToggled: accountManagerModel.rememberPassword = checked
            // Enter signs in here too, as from the fields (the text fields take theirs themselves).
            Keys.onReturnPressed: signIn()
            Keys.onEnterPressed: signIn()
        }
        RowLayout {
            spacing: 10
            Button {
                objectName: "loginButton"
                text: signingIn ? "登录中…" : (withSavedPassword ? "免输密码登录" : "登录")
                enabled: !signingIn
                highlighted: true
                onClicked: signIn()
                Keys.onReturnPressed: signIn()
                Keys.onEnterPressed: signIn()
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
            text: pageRefusal !== "" ? pageRefusal
                  : accountManagerModel.loginState === "Login.Fail." ? accountManagerModel.refusal
                  : accountManagerModel.loginState === "Login.Ing." ? "正在登录…" : ""
            // The text of this page's sign-in: a sign-out (back to "Login.Init.") leaves the last
            // refusal in the model, which a fresh page does not show.
            visible: pageRefusal !== "" || accountManagerModel.loginState !== "Login.Init."
            color: pageRefusal !== "" || accountManagerModel.loginState === "Login.Fail." ? "#b03030" : "#555555"
        }
        Label {
            objectName: "logoutNotice"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: accountManagerModel.logoutNotice
            visible: text !== ""
            color: "#b03030"
        }
    }
}
