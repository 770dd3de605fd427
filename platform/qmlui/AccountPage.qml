import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The account page: the profile, the password, the mobile number (with the verification code's
// countdown) and feedback. Each part calls one of the account manager's operators and shows its
// state and the system's text; the profile shows the signed-in account's details, which the
// operators update when the cloud accepts.
Page {
    id: page
    objectName: "accountPage"

    readonly property var details: typeof homePageViewModel !== "undefined" ? homePageViewModel.getUserDetailMode() : null
    readonly property var profileOp: accountManagerModel.userInfoUpdateOperator()
    readonly property var passwordOp: accountManagerModel.changePasswordOperator()
    readonly property var feedbackOp: accountManagerModel.feedbackOperator()
    // The account manager hands out the unbind operator while a number is bound, else the bind
    // one; so does it for the verification code's SMS type.
    readonly property bool bound: details ? details.isMobilePhoneBinding : false
    readonly property var mobileOp: bound, accountManagerModel.mobileOperator()
    readonly property var codeOp: bound, accountManagerModel.mobileCodeOperator()
    // The account's current organisation, whose position the profile shows and changes.
    readonly property var organization: details ? details.organize_list.findOrganize(details.currentOrganizeGuid) : null

    // An operator's state for the user: busy, done, or the system's text of the failure.
    // An operator keeps its last state for good; a page shows what was done since it opened.
    component OperatorState: RowLayout {
        id: opState
        property var op: null
        property string doneText: "成功"
        property bool fresh: false
        Connections {
            target: opState.op
            function onStateChanged() { opState.fresh = true }
        }
        visible: fresh
        // A long failure wraps within the column the state stands in, never widening it.
        Layout.fillWidth: true
        BusyIndicator {
            running: op && op.state === 1
            visible: running
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
        }
        Label {
            objectName: parent.objectName + "Text"
            textFormat: Text.PlainText
            text: !op ? "" : op.state === 1 ? "处理中…" : op.state === 2 ? doneText : op.state === 3 ? op.message : ""
            color: op && op.state === 3 ? "#b03030" : "#2e7d32"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }
    }

    // The feedback operator keeps its last outcome; this page shows the outcome of its own send.
    property bool feedbackSent: false

    function indexIn(list, label) {
        var i = list.indexOf(label)
        return i < 0 ? 0 : i
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            ToolButton {
                objectName: "accountBack"
                text: "← 返回"
                onClicked: shell.showPage("home")
            }
            ElidedLabel {
                objectName: "accountTitle"
                text: "账号设置: " + accountManagerModel.account + (details ? "  " + details.realName : "")
                font.pixelSize: 16
                Layout.fillWidth: true
                Layout.rightMargin: 10
            }
        }
    }

    ScrollView {
        anchors.fill: parent
        anchors.margins: 12
        clip: true
        // Three columns, so that everything fits a 1024 x 720 window without scrolling.
        GridLayout {
            columns: 3
            columnSpacing: 12
            rowSpacing: 12
            width: page.width - 40

            GroupBox {
                title: "个人资料"
                Layout.alignment: Qt.AlignTop
                GridLayout {
                    columns: 2
                    Label { text: "性别" }
                    ComboBox {
                        id: sexInput
                        objectName: "sexInput"
                        model: ["保密", "男", "女"]
                        currentIndex: details ? indexIn(model, details.sex) : 0
                    }
                    Label { text: "生日" }
                    TextField {
                        id: birthdayInput
                        objectName: "birthdayInput"
                        placeholderText: "yyyy-MM-dd"
                        text: details && !isNaN(details.birthday) ? Qt.formatDate(details.birthday, "yyyy-MM-dd") : ""
                    }
                    Label { text: "学科" }
                    ComboBox {
                        id: subjectInput
                        objectName: "subjectInput"
                        model: ["语文", "数学", "英语", "物理", "化学", "生物", "历史", "政治", "地理", "其它"]
                        currentIndex: details ? indexIn(model, details.subject) : 0
                    }
                    Label { text: "学段" }
                    ComboBox {
                        id: stageInput
                        objectName: "stageInput"
                        model: ["初中", "小学", "高中", "大学", "学前", "其他"]
                        currentIndex: details ? indexIn(model, details.stage) : 0
                    }
                    Label { text: "职称" }
                    ComboBox {
                        id: titleInput
                        objectName: "titleInput"
                        model: ["一级", "二级", "三级", "高级", "助教", "讲师", "副教授", "教授", "其他"]
                        currentIndex: details ? indexIn(model, details.title) : 0
                    }
                    Label { text: "教龄" }
                    SpinBox {
                        id: seniorityInput
                        objectName: "seniorityInput"
                        from: 0
                        to: 60
                        value: details ? details.seniorityAge : 0
                    }
                    Label { text: "职务" }
                    TextField {
                        id: positionInput
                        objectName: "positionInput"
                        text: organization ? organization.organizePostion : ""
                    }
                    Label { text: "邮箱" }
                    TextField {
                        id: emailInput
                        objectName: "emailInput"
                        text: details ? details.email : ""
                    }
                    Label { text: "简介" }
                    TextField {
                        id: aboutInput
                        objectName: "aboutInput"
                        text: details ? details.about : ""
                    }
                    Button {
                        objectName: "profileSave"
                        text: "保存资料"
                        enabled: profileOp.state !== 1
                        onClicked: profileOp.updateUserInfo(sexInput.currentText,
                                                            Date.fromLocaleDateString(Qt.locale(), birthdayInput.text, "yyyy-MM-dd"),
                                                            subjectInput.currentText, positionInput.text, emailInput.text,
                                                            aboutInput.text, titleInput.currentText, seniorityInput.value,
                                                            stageInput.currentText)
                    }
                    OperatorState { objectName: "profileState"; op: profileOp; doneText: "资料已保存" }
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 12
                GroupBox {
                    title: "修改密码"
                    Layout.fillWidth: true
                    GridLayout {
                        columns: 2
                        Label { text: "原密码" }
                        TextField { id: oldPassword; objectName: "oldPasswordInput"; echoMode: TextInput.Password }
                        Label { text: "新密码" }
                        TextField { id: newPassword; objectName: "newPasswordInput"; echoMode: TextInput.Password }
                        Button {
                            objectName: "passwordSave"
                            text: "修改密码"
                            enabled: passwordOp.state !== 1
                            onClicked: {
                                passwordOp.changePassword(oldPassword.text, newPassword.text)
                                oldPassword.text = ""
                                newPassword.text = ""
                            }
                        }
                        OperatorState { objectName: "passwordState"; op: passwordOp; doneText: "密码已修改" }
                    }
                }
                GroupBox {
                    objectName: "mobileBox"
                    title: bound ? "手机号 (已绑定)" : "绑定手机号"
                    Layout.fillWidth: true
                    GridLayout {
                        columns: 2
                        Label { text: "手机号" }
                        TextField {
                            id: mobileInput
                            objectName: "mobileInput"
                            text: details ? details.mobilePhoneNumber : ""
                            readOnly: bound
                        }
                        Label { text: "验证码" }
                        RowLayout {
                            TextField { id: codeInput; objectName: "codeInput"; Layout.preferredWidth: 100 }
                            Button {
                                objectName: "codeButton"
                                // The countdown: no new code until it ends.
                                text: codeOp.tick > 0 ? codeOp.tick + " 秒后重新获取" : "获取验证码"
                                enabled: codeOp.tick === 0 && codeOp.state !== 1
                                onClicked: codeOp.getCode(bound ? "" : mobileInput.text)
                            }
                        }
                        Button {
                            objectName: "mobileButton"
                            text: bound ? "解除绑定" : "绑定"
                            enabled: mobileOp.state !== 1
                            onClicked: {
                                if (bound)
                                    mobileOp.unBindMobile(codeInput.text)
                                else
                                    mobileOp.bindMobile(mobileInput.text, codeInput.text)
                                codeInput.text = ""
                            }
                        }
                        ColumnLayout {
                            OperatorState { objectName: "codeState"; op: codeOp; doneText: "验证码已发送" }
                            OperatorState { objectName: "mobileState"; op: mobileOp; doneText: bound ? "已绑定" : "已解除绑定" }
                        }
                    }
                }
            }
            GroupBox {
                title: "意见反馈"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                ColumnLayout {
                    anchors.fill: parent
                    Label { text: "联系电话" }
                    TextField {
                        id: feedbackPhone
                        objectName: "feedbackPhoneInput"
                        placeholderText: "联系电话"
                        Layout.fillWidth: true
                    }
                    Label { text: "您的意见" }
                    TextArea {
                        id: feedbackContent
                        objectName: "feedbackInput"
                        placeholderText: "您的意见"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 120
                        wrapMode: TextEdit.Wrap
                        // A box to write in, as the other fields are.
                        background: Rectangle { border.color: "#bdbdbd"; color: "#ffffff" }
                    }
                    RowLayout {
                        Button {
                            objectName: "feedbackSend"
                            text: "提交"
                            enabled: feedbackOp.state !== 1
                            onClicked: {
                                page.feedbackSent = true
                                feedbackOp.sendFeedback(feedbackPhone.text, feedbackContent.text)
                            }
                        }
                        // The operator's own words ("sending", "send success!") are the
                        // system's; the teacher reads these, and the refusal as the cloud gave it.
                        Label {
                            objectName: "feedbackMessage"
                            textFormat: Text.PlainText
                            visible: page.feedbackSent
                            text: feedbackOp.state === 1 ? "正在提交…"
                                : feedbackOp.state === 2 ? "反馈已提交, 谢谢!"
                                : feedbackOp.state === 3 ? feedbackOp.message : ""
                            color: feedbackOp.state === 3 ? "#b03030" : "#2e7d32"
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                        }
                    }
                }
            }
        }
    }
}
