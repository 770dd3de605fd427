import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The home page of the signed-in account: the lessons (newest first, favourites only on demand)
// with their operations and upload state, the system messages with their filter, and sharing a
// lesson with colleagues. Everything goes through the home page model (homePageViewModel), the
// lesson list behind its view and the lesson objects; the page keeps no state of its own beyond
// which lesson a dialog is about.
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

    // Where the lesson stands: a fact of the lesson, shown whenever its row is.
    function uploadText(state) {
        switch (state) {
        case "kNeedUpload": return "未上传"
        case "kDontNeedUpload": return "已上传"
        case "kUploading": return "上传中…"
        case "kUploadSuccess": return "已上传"
        case "kUploadFailed": return "未上传"
        case "kDownloadIng": return "下载中…"
        case "kDownloadComplete": return "已下载"
        case "kDownloadFail": return "未下载"
        }
        return ""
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
    function deleteText(status) {
        switch (status) {
        case "kDeleteSuccess": return "删除成功"
        case "kDeleteFailed": return "删除失败"
        }
        return ""
    }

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
            Label {
                objectName: "signedInAccount"
                textFormat: Text.PlainText
                text: "已登录: " + accountManagerModel.account
                font.pixelSize: 16
            }
            Label {
                objectName: "signedInName"
                textFormat: Text.PlainText
                text: details ? details.realName : ""
                color: "#555555"
            }
            Item { Layout.fillWidth: true }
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

    RowLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 12

        // The lessons.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 3
            RowLayout {
                Label { text: "我的课程"; font.pixelSize: 18; color: "#1f3a5f" }
                Button {
                    objectName: "createLessonButton"
                    text: "新建课程"
                    highlighted: true
                    onClicked: shell.showPage("lesson")
                }
                CheckBox {
                    objectName: "favouritesOnly"
                    text: "只看收藏"
                    // The view's own flag: it outlives the page (and the signed-in account).
                    checked: lessons ? lessons.filterFavorite : false
                    onToggled: {
                        lessons.setFilterFavorite()
                        checked = Qt.binding(function() { return lessons ? lessons.filterFavorite : false })
                    }
                }
                // The outcome of a deletion made on this page, not one the list remembers from before.
                Label {
                    objectName: "deleteStatus"
                    visible: page.deleted
                    text: courseModel ? deleteText(courseModel.courseStatus) : ""
                    color: courseModel && courseModel.courseStatus === "kDeleteFailed" ? "#b03030" : "#2e7d32"
                }
                Label {
                    objectName: "lessonCount"
                    text: lessonList.count + " 节课"
                    color: "#555555"
                }
            }
            ListView {
                id: lessonList
                objectName: "lessonList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 6
                model: page.lessons
                delegate: Frame {
                    objectName: "lessonRow"
                    width: ListView.view.width
                    readonly property var course: model.courseItem
                    // A row being removed may lose its lesson object before it goes (a property
                    // that held it reads null then, unannounced): the bindings ask each time.
                    function shown() { return course ? course : page.noLesson }
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 4
                        RowLayout {
                            Label {
                                objectName: "lessonName"
                                textFormat: Text.PlainText
                                text: shown().courseName !== "" ? shown().courseName : shown().name
                                font.pixelSize: 16
                                font.bold: true
                            }
                            Label {
                                objectName: "lessonTime"
                                textFormat: Text.PlainText
                                text: shown().name + (shown().creatorName !== "" ? "  " + shown().creatorName : "")
                                color: "#555555"
                            }
                            Item { Layout.fillWidth: true }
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
                                text: uploadText(shown().uploadState)
                                color: "#555555"
                            }
                            Label {
                                id: lessonRowOutcome
                                objectName: "uploadStatus"
                                visible: text !== ""
                                // A failure's reason can be the cloud's text: never markup.
                                textFormat: Text.PlainText
                                text: ""
                                color: text.indexOf("失败") >= 0 ? "#b03030" : text.indexOf("还没有") === 0 ? "#555555" : "#2e7d32"
                                Layout.maximumWidth: 300
                                wrapMode: Text.Wrap
                            }
                            Connections {
                                target: course
                                function onUploadStatusChanged(status) { lessonRowOutcome.text = page.statusText(status, course.uploadFailure) }
                                function onUploadStateChanged(state) {
                                    if (state === "kDownloadFail")
                                        lessonRowOutcome.text = "下载失败: 云端没有给出评课记录, 请稍后重试"
                                    else if (state === "kDownloadIng" || state === "kDownloadComplete")
                                        lessonRowOutcome.text = ""
                                }
                            }
                        }
                        RowLayout {
                            spacing: 4
                            ToolButton {
                                objectName: "favouriteButton"
                                text: shown().isFavorite ? "★ 已收藏" : "☆ 收藏"
                                onClicked: courseModel.changeFavorite(course)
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
                                enabled: page.previewing === null
                                onClicked: {
                                    if (!page.preview(course))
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
                                onClicked: shareDialog.openFor(course)
                            }
                            ToolButton {
                                objectName: "deleteButton"
                                text: "删除"
                                onClicked: {
                                    // The status tells the outcome of this deletion, not an earlier one.
                                    courseModel.courseStatus = "kNormal"
                                    page.deleted = true
                                    courseModel.removeCourse(course)
                                }
                            }
                        }
                    }
                }
            }
        }

        // The messages.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 2
            RowLayout {
                Label { text: "消息"; font.pixelSize: 18; color: "#1f3a5f" }
                Label {
                    objectName: "messageTotal"
                    text: messages ? "共 " + messages.totalCount + " 条" : ""
                    color: "#555555"
                }
            }
            TabBar {
                objectName: "messageFilter"
                Layout.fillWidth: true
                currentIndex: messages ? messages.filterType : 0
                onCurrentIndexChanged: if (messages) messages.filterType = currentIndex
                TabButton { objectName: "messageFilterAll"; text: "全部" }
                TabButton { objectName: "messageFilterCategory"; text: "分类" }
                TabButton { objectName: "messageFilterFlagged"; text: "已标记" }
            }
            ListView {
                objectName: "messageList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: page.messages
                // The model marks the rows that pass the filter; the others are hidden and take no
                // room (the view manages the visibility of its delegates, so the row inside hides).
                delegate: Item {
                    width: ListView.view.width
                    height: model.filter ? row.implicitHeight : 0
                    Frame {
                    id: row
                    objectName: "messageRow"
                    width: parent.width
                    visible: model.filter
                    ColumnLayout {
                        anchors.fill: parent
                        RowLayout {
                            Label {
                                objectName: "messageTitle"
                                textFormat: Text.PlainText
                                text: model.title
                                font.bold: true
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                            }
                            Label { text: model.date + " " + model.time; color: "#555555" }
                        }
                        Label {
                            objectName: "messageContent"
                            textFormat: Text.PlainText
                            text: model.content
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        RowLayout {
                            ToolButton {
                                objectName: "flagButton"
                                text: model.isflag ? "⚑ 取消标记" : "⚐ 标记"
                                onClicked: messages.changeFlag(index)
                            }
                            ToolButton {
                                objectName: "messageDeleteButton"
                                text: "删除"
                                onClicked: messages.remove(index)
                            }
                        }
                    }
                    }
                }
            }
        }
    }

    // One member to choose in the share dialog: its selection flips in the list it is shown in and
    // in the account's organisations, and the pick follows it.
    component MemberChoice: CheckBox {
        property var member: null
        property var memberPtr: null
        property var list: null
        property var details: null
        objectName: member ? "member_" + member.accountName : ""
        contentItem: PlainContent {}
        text: member ? member.userName + " (" + member.accountName + ")" : ""
        checked: member ? member.isSelected : false
        onToggled: {
            list.changeSelectedState(memberPtr)
            if (list !== details.organize_list)
                details.organize_list.changeSelectedState(memberPtr)
            details.selectedMemberList.changeSelectedMember(memberPtr)
        }
    }

    // Sharing a lesson's evaluation record: the account's organisations (or what a search found)
    // with their groups and members to choose, and the outcome of the share.
    Popup {
        id: shareDialog
        objectName: "shareDialog"
        property var course: null
        readonly property bool searching: home && home.searchResult === "Search.Success"
        readonly property var organizations: searching ? details.searchOrganizeList : (details ? details.organize_list : null)
        modal: true
        anchors.centerIn: parent
        width: 560
        height: 560
        closePolicy: Popup.NoAutoClose

        // The outcome of this dialog's last share: the model's result returns to its first state
        // two seconds after an outcome, which is too short to read, so the dialog keeps it.
        property string outcome: ""
        Connections {
            target: shareDialog.visible ? page.home : null
            function onShareResultChanged(result) {
                if (result === "Share.Ing")
                    shareDialog.outcome = "分享中…"
                else if (result === "Share.Success")
                    shareDialog.outcome = "分享成功"
                else if (result === "Share.Fail")
                    shareDialog.outcome = "分享失败: 分享没有到达云端, 请稍后重试"
                else if (shareDialog.outcome === "分享中…")
                    shareDialog.outcome = ""
            }
        }

        function openFor(course) {
            home.resetList()
            home.resetSearchList()
            shareDialog.course = course
            outcome = ""
            open()
        }
        function finish() {
            home.resetList()
            home.resetSearchList()
            close()
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            Label {
                textFormat: Text.PlainText
                text: "分享课程: " + (shareDialog.course ? shareDialog.course.name : "")
                font.pixelSize: 16
            }
            RowLayout {
                Layout.fillWidth: true
                Label { text: "查找" }
                TextField {
                    id: searchInput
                    objectName: "shareSearchInput"
                    Layout.fillWidth: true
                    placeholderText: "搜索机构、教研组或老师"
                    onAccepted: home.searchOrganizeInfos(text)
                }
                Button {
                    objectName: "shareSearchButton"
                    text: "搜索"
                    onClicked: home.searchOrganizeInfos(searchInput.text)
                }
                Button {
                    objectName: "shareSearchClear"
                    text: "清除"
                    onClicked: { searchInput.text = ""; home.resetSearchList() }
                }
            }
            Label {
                objectName: "searchResult"
                text: {
                    switch (home ? home.searchResult : "") {
                    case "Search.NoResult": return "没有找到"
                    case "Search.Fail": return "搜索失败"
                    case "Search.Success": return "搜索结果"
                    }
                    return "我的机构"
                }
                color: home && home.searchResult === "Search.Fail" ? "#b03030" : "#555555"
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                Column {
                    objectName: "shareMembers"
                    spacing: 2
                    Repeater {
                        model: shareDialog.organizations
                        delegate: Column {
                            objectName: "organizationRow"
                            // Null once a new search or a reset took the organisation away.
                            readonly property var organization: model.organizeItem
                            readonly property var list: shareDialog.organizations
                            Label { objectName: "organizationName"; textFormat: Text.PlainText; text: organization ? organization.organizeName : ""; font.bold: true }
                            Repeater {
                                model: organization ? organization.memberList : null
                                delegate: MemberChoice {
                                    member: model.memberItem
                                    memberPtr: model.memberItemPtr
                                    list: shareDialog.organizations
                                    details: page.details
                                }
                            }
                            Repeater {
                                model: organization ? organization.groupList : null
                                delegate: Column {
                                    readonly property var group: model.groupItem
                                    leftPadding: 16
                                    Label { objectName: "groupName"; textFormat: Text.PlainText; text: group ? group.groupName : ""; color: "#555555" }
                                    Repeater {
                                        model: group ? group.memberList : null
                                        delegate: MemberChoice {
                                            member: model.memberItem
                                            memberPtr: model.memberItemPtr
                                            list: shareDialog.organizations
                                            details: page.details
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
            RowLayout {
                Label {
                    objectName: "selectedCount"
                    text: "已选 " + (details ? details.selectedMemberList.selectedCount : 0) + " 人"
                }
                Item { Layout.fillWidth: true }
                BusyIndicator {
                    objectName: "shareBusy"
                    running: home && home.shareResult === "Share.Ing"
                    visible: running
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                }
                Label {
                    objectName: "shareResult"
                    text: shareDialog.outcome !== "" ? shareDialog.outcome
                        : details && details.selectedMemberList.selectedCount === 0 ? "请选择要分享给的老师" : ""
                    color: text.indexOf("失败") >= 0 ? "#b03030" : shareDialog.outcome === "" ? "#555555" : "#2e7d32"
                    wrapMode: Text.Wrap
                    Layout.maximumWidth: 240
                }
                Button {
                    objectName: "shareConfirm"
                    text: "分享"
                    highlighted: true
                    // A share to no one is no share: the model drops it without a word.
                    enabled: home && home.shareResult !== "Share.Ing" && details
                             && details.selectedMemberList.selectedCount > 0
                    onClicked: {
                        // Only an evaluated lesson has a record to share; the model would fail
                        // it without saying why.
                        if (!shareDialog.course.hasReport()) {
                            shareDialog.outcome = "分享失败: 这节课还没有评课记录, 评完并保存后才能分享"
                            return
                        }
                        home.shareEvaluation(shareDialog.course)
                    }
                }
                Button {
                    objectName: "shareClose"
                    text: "关闭"
                    onClicked: shareDialog.finish()
                }
            }
        }
    }
}
