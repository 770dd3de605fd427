import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import ".."

// Sharing a lesson's evaluation record: the account's organisations (or what a search found)
// with their groups and members to choose, and the outcome of the share.
Popup {
    id: shareDialog
    objectName: "shareDialog"
    // The home page model (homePageViewModel) and the account details it shares through.
    property var home: null
    property var details: null
    property var course: null
    readonly property bool searching: home && home.searchResult === "Search.Success"
    // Where the colleagues come from: the account's organisations, or what a search found.
    readonly property var source: searching ? details.searchOrganizeList : (details ? details.organize_list : null)
    // What the dialog offers of them: never the teacher herself, each colleague once (a list of
    // the model's own making, taken anew whenever the source changes).
    property var organizations: null
    function offer() { organizations = home && source ? home.getShareRecipientList(source) : null }
    onSourceChanged: Qt.callLater(shareDialog.offer)
    Connections {
        target: shareDialog.source
        function onRowsInserted() { Qt.callLater(shareDialog.offer) }
        function onRowsRemoved() { Qt.callLater(shareDialog.offer) }
        function onModelReset() { Qt.callLater(shareDialog.offer) }
        function onLayoutChanged() { Qt.callLater(shareDialog.offer) }
    }
    modal: true
    anchors.centerIn: parent
    width: 560
    height: 560
    closePolicy: Popup.NoAutoClose

    // The outcome of this dialog's last share: the model's result returns to its first state
    // two seconds after an outcome, which is too short to read, so the dialog keeps it.
    property string outcome: ""
    Connections {
        target: shareDialog.visible ? shareDialog.home : null
        function onShareResultChanged(result) {
            if (result === "Share.Ing") {
                shareDialog.outcome = "分享中…"
                // The share takes the choice and clears it (the count reads 0): the members are
                // offered again as they stand, none ticked, so that ticks and count agree.
                Qt.callLater(shareDialog.offer)
            }
            else if (result === "Share.Success")
                shareDialog.outcome = "分享成功: 已分享给 " + shareDialog.home.sharedWith.join("、")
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
        offer()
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
                                details: shareDialog.details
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
                                        details: shareDialog.details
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
