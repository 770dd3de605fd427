import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The lessons, newest first (favourites only on demand), with the outcome of a deletion made on
// the page.
ColumnLayout {
    id: lessonColumn
    // The home page, with the lesson list's view and model and what the page keeps.
    property var homePage
    function deleteText(status) {
        switch (status) {
        case "kDeleteSuccess": return "删除成功"
        case "kDeleteFailed": return "删除失败"
        }
        return ""
    }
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
            checked: homePage.lessons ? homePage.lessons.filterFavorite : false
            onToggled: {
                homePage.lessons.setFilterFavorite()
                checked = Qt.binding(function() { return homePage.lessons ? homePage.lessons.filterFavorite : false })
            }
        }
        // The outcome of a deletion made on this page, not one the list remembers from before.
        Label {
            objectName: "deleteStatus"
            visible: homePage.deleted
            text: homePage.courseModel ? lessonColumn.deleteText(homePage.courseModel.courseStatus) : ""
            color: homePage.courseModel && homePage.courseModel.courseStatus === "kDeleteFailed" ? "#b03030" : "#2e7d32"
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
        model: homePage.lessons
        delegate: LessonRow {
            width: ListView.view.width
            homePage: lessonColumn.homePage
            course: model.courseItem
        }
    }
}
