import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "home"

// The home page of the signed-in account: the lessons (newest first, favourites only on demand)
// with their operations and upload state, the system messages with their filter, and sharing a
// lesson with colleagues. Everything goes through the home page model (homePageViewModel), the
// lesson list behind its view and the lesson objects; the page keeps no state of its own beyond
// which lesson a dialog is about. Each panel is a file of its own in home/.
Page {
    id: page
    objectName: "homePage"

    // Published with the first completed sign-in, which may come just after the sign-in state.
    readonly property var home: typeof homePageViewModel !== "undefined" ? homePageViewModel : null
    readonly property var details: home ? home.getUserDetailMode() : null
    readonly property var lessons: home ? home.getCourseModel() : null
    readonly property var courseModel: lessons ? lessons.sourceModel : null
    readonly property var messages: home ? home.getMessageModel() : null
    // What a lesson row shows while its lesson is already gone.
    readonly property QtObject noLesson: QtObject {
        property string courseName
        property string name
        property var courseDatetime
        property string creatorName
        property bool isFavorite
        property bool isPrivate
        property string uploadState
        property string uploadStatus
    }
    // Whether a lesson was deleted on this page.
    property bool deleted: false
    // A lesson whose report waits for its material and record to arrive from the cloud.
    property var previewing: null


    // The report of a lesson: material and record are made available (downloaded and unpacked
    // when they come from the cloud) and the record opened; the report page shows once the
    // lesson's state says they are there.
    function preview(course) {
        // A lesson never finished nor uploaded has nothing to show: its row says so.
        if (!course.hasReport())
            return false
        previewing = course
        if (course.recordExists(false) && course.uploadState === "kDownloadComplete")
            showReport()
        return true
    }
    function showReport() {
        // Opening a record that lies on disk already announces it as complete while preview()
        // still runs: the report is then shown once, by whichever comes first.
        var course = previewing
        if (!course)
            return
        previewing = null
        shell.showPage("report", { course: course })
    }
    Connections {
        target: page.previewing
        function onUploadStateChanged() {
            if (page.previewing.uploadState === "kDownloadComplete")
                Qt.callLater(page.showReport)
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            // A long name from the cloud is cut, whole on hover: the buttons stay in the window.
            ElidedLabel {
                objectName: "signedInAccount"
                // Signed in from the saved details while the cloud refuses the sign-in, the
                // account is not signed in: the window's bar says why.
                text: (accountManagerModel.startRefusal !== "" ? "未登录: " : "已登录: ") + accountManagerModel.account
                font.pixelSize: 16
                Layout.maximumWidth: wholeWidth
                Layout.fillWidth: true
            }
            ElidedLabel {
                objectName: "signedInName"
                text: details ? details.realName : ""
                color: "#555555"
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "accountButton"
                text: "账号设置"
                onClicked: shell.showPage("account")
            }
            ToolButton {
                objectName: "logoutButton"
                text: "退出登录"
                onClicked: accountManagerModel.logout()
            }
        }
    }

    // The share dialog, for the lesson of a row.
    function share(course) {
        shareDialog.openFor(course)
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 12
        LessonList { homePage: page }
        MessageList { messages: page.messages }
    }

    ShareDialog {
        id: shareDialog
        home: page.home
        details: page.details
    }
}
