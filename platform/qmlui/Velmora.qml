import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The program's window: a bar with the version, the sign-in state and what the program is busy
// with, and below it one page at a time. Each page is a file of its own; a page shows another with
// shell.showPage(name, properties), where properties are handed to the new page.
ApplicationWindow {
    id: shell
    objectName: "velmoraWindow"
    // Signed in: at start-up from the saved details (skipLogin), or by a completed sign-in; and
    // until the user signs out. The account signs in again in the background every two minutes
    // ("Login.Ing." and then "Login.Success." or "Login.Fail."): the page the user works on stays.
    property bool signedIn: false
    function updateSignedIn() {
        if (!accountManagerModel)
            return
        var state = accountManagerModel.loginState
        if (accountManagerModel.skipLogin || state === "Login.Success.")
            signedIn = true
        else if (state === "Login.Init." || !signedIn)
            signedIn = false
    }
    Connections {
        target: accountManagerModel
        function onLoginStateChanged() { shell.updateSignedIn() }
        function onSkipLoginChanged() { shell.updateSignedIn() }
    }
    // The pages by name. A page added to the folder adds its line here.
    readonly property var pages: ({
        "signIn": "SignInPage.qml",
        "home": "HomePage.qml",
        "account": "AccountPage.qml",
        "lesson": "LessonPage.qml",
        "evaluation": "EvaluationPage.qml",
        "report": "ReportPage.qml"
    })
    // The name of the page shown.
    property string currentPage: ""

    // The sign-in state in the teacher's words. Signed in, the background re-sign-in's
    // "Login.Ing." is no news, and the saved-details mode never announces how its sign-in ended,
    // but a start whose sign-in the cloud refused says so, in the cloud's words.
    function stateText(state) {
        if (signedIn && accountManagerModel.startRefusal !== "")
            return "登录失败: " + accountManagerModel.startRefusal
        if (signedIn)
            return state === "Login.Fail." ? "已登录 (未连接云端)" : "已登录"
        switch (state) {
        case "Login.Ing.": return "正在登录…"
        case "Login.Success.": return "已登录"
        case "Login.Fail.": return "登录失败"
        }
        return "未登录"
    }

    // What the bar says about the cloud: the failure of the last operation (in its own words)
    // until another one starts or the page changes, the operation while it runs, nothing once it
    // succeeded; an earlier failure's text, which the indicator keeps, is not shown again.
    property string busyNote: ""
    Connections {
        target: busyIndicatorState
        function onStateChanged() { shell.updateBusyNote() }
        function onMessageChanged() { shell.updateBusyNote() }
    }
    function updateBusyNote() {
        var state = busyIndicatorState.state
        if (state.indexOf("kBusy") === 0)
            busyNote = "正在与云端同步…"
        else if (state.indexOf("kIdle") === 0)
            busyNote = busyIndicatorState.message
        else
            busyNote = ""
    }

    function showPage(name, properties) {
        if (!pages[name]) {
            console.warn("no page " + name)
            return
        }
        if (busyIndicatorState.state.indexOf("kBusy") !== 0)
            busyNote = ""
        currentPage = name
        pageLoader.setSource(pages[name], properties || {})
    }

    visible: true
    width: 1024
    height: 720
    title: "维莫拉"
    color: "#f4f6f8"

    header: ToolBar {
        objectName: "shellBar"
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 12
            Label {
                text: "维莫拉 " + appInfo.version
                font.pixelSize: 18
                color: "#1f3a5f"
            }
            Label {
                objectName: "loginState"
                textFormat: Text.PlainText
                text: "登录状态: " + (accountManagerModel ? shell.stateText(accountManagerModel.loginState) : "")
                color: "#555555"
            }
            Item { Layout.fillWidth: true }
            // What the program waits for besides the cloud's answers: a deck's conversion into
            // pictures (the evaluation model's queue, on its page) and the lessons' uploads and
            // downloads, named, for as long as they run.
            BusyIndicator {
                objectName: "waitingBusy"
                running: waitingNote.text !== ""
                visible: running
                Layout.preferredHeight: 28
                Layout.preferredWidth: 28
            }
            ElidedLabel {
                id: waitingNote
                objectName: "waitingNote"
                // The decks convert on the evaluation page alone (its converter is there).
                readonly property var queue: shell.currentPage === "evaluation" && typeof evaluationModel !== "undefined"
                                             && evaluationModel ? evaluationModel.conversions : null
                readonly property string converting: queue && queue.converting ? "正在转换课件 " + queue.currentName : ""
                // The lesson list's, once an account signed in and it is there.
                readonly property var lessons: typeof homePageViewModel !== "undefined" && homePageViewModel
                                               ? homePageViewModel.getCourseModel().sourceModel : null
                readonly property string transfers: lessons && lessons.transfers ? lessons.transfers.text : ""
                text: [converting, transfers].filter(function(t) { return t !== "" }).join("; ")
                color: "#555555"
                visible: text !== ""
                Layout.maximumWidth: 320
            }
            // Whatever the program waits for from the cloud (its operations) shows here while it
            // runs, and its failure text when it fails.
            BusyIndicator {
                objectName: "busyIndicator"
                running: busyIndicatorState.state.indexOf("kBusy") === 0
                visible: running
                Layout.preferredHeight: 28
                Layout.preferredWidth: 28
            }
            Label {
                id: busyMessage
                objectName: "busyMessage"
                textFormat: Text.PlainText
                text: shell.busyNote
                color: busyIndicatorState.state.indexOf("kIdle") === 0 ? "#b03030" : "#555555"
                elide: Text.ElideRight
                Layout.maximumWidth: 480
                // The whole text of a long failure, for the pointer that rests on it.
                PlainToolTip {
                    objectName: "busyMessageTip"
                    visible: busyMessage.truncated && busyHover.hovered
                    text: busyMessage.text
                }
                HoverHandler { id: busyHover }
            }
            ToolButton {
                objectName: "closeButton"
                text: "关闭"
                onClicked: shell.close()
            }
        }
    }

    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.fill: parent
    }

    // The models go before the window when the program ends: the page goes first, and no page is
    // made after that.
    Connections {
        target: Qt.application
        function onAboutToQuit() {
            pageLoader.active = false
        }
    }

    // A page with work that closing would lose asks first (confirmClose()), and closes the window
    // itself once the user agrees.
    onClosing: {
        var shown = pageLoader.item
        if (shown && typeof shown.confirmClose === "function" && !shown.confirmClose())
            close.accepted = false
    }

    onSignedInChanged: {
        if (!accountManagerModel)
            return
        console.info("page " + (signedIn ? "home" : "sign-in"))
        showPage(signedIn ? "home" : "signIn", signedIn ? {} : { afterSignOut: true })
    }

    Component.onCompleted: {
        // Without a window manager nobody else gives the new window the keyboard; once it is made.
        Qt.callLater(shell.requestActivate)
        updateSignedIn()
        showPage(signedIn ? "home" : "signIn")
        console.info("Velmora window shown; login state " + accountManagerModel.loginState
                     + "; version " + appInfo.version + "; page " + (signedIn ? "home" : "sign-in"))
    }
}
