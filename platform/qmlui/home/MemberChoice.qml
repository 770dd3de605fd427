import QtQuick 2.15
import QtQuick.Controls 2.15
import ".."

// One member to choose in the share dialog: its selection flips in the list it is shown in and
// in the account's organisations, and the pick follows it.
CheckBox {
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
