import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The home page of the signed-in account.
Page {
    objectName: "homePage"
    // Published with the first completed sign-in, which may come just after the sign-in state.
    readonly property var home: typeof homePageViewModel !== "undefined" ? homePageViewModel : null
    readonly property var details: home ? home.getUserDetailMode() : null

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            Label {
                objectName: "signedInAccount"
                text: "已登录: " + accountManagerModel.account
                font.pixelSize: 16
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "logoutButton"
                text: "退出登录"
                onClicked: accountManagerModel.logout()
            }
        }
    }
}
