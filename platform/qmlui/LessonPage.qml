import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "lesson"

// The lesson page: the lesson's descriptive fields, the activity set, evaluation set and seating
// chart chosen from the three template stores (with the stores' own create, copy, edit, delete
// and default), the original PowerPoint files, and saving. Everything goes through the lesson
// list (KxCourseModel), the lesson object (KxCourseDetails) and the stores; the page adds nothing.
// Each panel is a file of its own in lesson/.
Page {
    id: page
    objectName: "lessonPage"

    // The lesson list behind the home page's view, with the stores and the courseware list.
    readonly property var courseModel: homePageViewModel.getCourseModel().sourceModel
    // The lesson shown: a listed one to edit, or null to create a new one when the page opens
    // (shell.showPage("lesson", { course: lesson }) or shell.showPage("lesson")).
    property var course: null
    property bool creating: false
    readonly property var activityStore: courseModel.getActivityIndicatorStoreModel()
    readonly property var evaluationStore: courseModel.getEvaluationIndicatorStoreModel()
    readonly property var seatsStore: courseModel.getSeatsTableStoreModel()
    readonly property var coursewares: courseModel.getOriginalCoursewareModel()
    // What saveCourse answered last; 1 until the first save.
    property int saveResult: 1
    // The busy indicator of the cloud calls, by its state's prefix.
    readonly property string busyState: busyIndicatorState.state
    readonly property bool busy: busyState.indexOf("kBusy") === 0

    // The signed-in teacher, whose name and school a new lesson starts with.
    readonly property var details: homePageViewModel.getUserDetailMode()

    Component.onCompleted: {
        if (!course) {
            course = courseModel.createCourse()
            creating = true
            // Most lessons are the teacher's own at their school; the fields stay editable.
            var organization = details.organize_list.findOrganize(details.currentOrganizeGuid)
            if (course.teacherName === "")
                course.teacherName = details.realName
            if (course.schoolName === "" && organization)
                course.schoolName = organization.organizeName
        } else {
            courseModel.changeCurrentCourse(course)
        }
        console.info("page lesson " + (creating ? "create" : "edit"))
    }

    // The failure texts of saveCourse's steps.
    function saveText(code) {
        switch (code) {
        case 1: return ""
        case 0: return "保存成功"
        case -1: return "保存失败: 没有课程"
        case -2: return "保存失败: 模板文件没有写入"
        case -3: return "保存失败: 环节指标没有写入"
        case -4: return "保存失败: 课件没有复制到课程里"
        case -5: return "保存失败: 配置文件没有写入"
        case -6: return "保存失败: 数据库没有写入"
        case -7: return "保存失败: 配置没有存入记录"
        case -8: return "没有保存"
        }
        return "保存失败 (" + code + ")"
    }

    // The save's outcome with the file and the reason, where the failed step names one.
    function saveMessage() {
        var text = saveText(saveResult)
        if (saveResult < 0 && saveFailure !== "")
            text += " (" + saveFailure + ")"
        return text
    }
    property string saveFailure: ""

    function save() {
        saveResult = courseModel.saveCourse(course)
        saveFailure = courseModel.saveFailure()
        if (saveResult !== 0)
            return
        if (creating) {
            courseModel.addCurrentCourse()
            creating = false
        } else {
            courseModel.updateCourse(course)
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "lessonBack"
                text: "‹ 返回"
                onClicked: {
                    if (page.creating)
                        page.courseModel.cancelCreateCourse()
                    shell.showPage("home")
                }
            }
            Label {
                Layout.fillWidth: true
                text: page.creating ? "新建课程" : "编辑课程"
                font.pixelSize: 18
            }
            Label {
                objectName: "completeness"
                text: page.course && page.course.isComplete ? "信息完整" : "信息未填完整"
                color: page.course && page.course.isComplete ? "#2e7d32" : "#b03030"
            }
            Button {
                objectName: "saveLesson"
                text: "保存"
                enabled: !page.busy
                onClicked: page.save()
            }
            Button {
                objectName: "evaluateLesson"
                text: "评课"
                enabled: page.saveResult === 0 || !page.creating
                onClicked: shell.showPage("evaluation", { course: page.course })
            }
        }
    }

    // The save's outcome; the cloud calls of the stores show in the window's bar.
    footer: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            Label {
                objectName: "lessonStatus"
                Layout.fillWidth: true
                // The deck's file name and the reason its conversion failed are outside text.
                textFormat: Text.PlainText
                text: page.saveMessage()
                color: page.saveResult < 0 ? "#b03030" : "#2e7d32"
                wrapMode: Text.Wrap
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        TabBar {
            id: tabs
            objectName: "lessonTabs"
            Layout.fillWidth: true
            TabButton { objectName: "tabFields"; text: "课程信息" }
            TabButton { objectName: "tabTemplates"; text: "指标与座次表" }
            TabButton { objectName: "tabCoursewares"; text: "课件" }
        }
        StackLayout {
            currentIndex: tabs.currentIndex
            Layout.fillWidth: true
            Layout.fillHeight: true
            LessonFields { course: page.course }
            TemplateTab {
                activityStore: page.activityStore
                evaluationStore: page.evaluationStore
                seatsStore: page.seatsStore
                busy: page.busy
            }
            CoursewareTab {
                coursewares: page.coursewares
                onChooseRequested: pptChooser.openHere()
            }
        }
    }

    DeckChooser { id: pptChooser; coursewares: page.coursewares }
}
