import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import KXQMLEnums 1.0

// The lesson's descriptive fields, each with its label; school, class and teacher suggest names
// from their histories.
Item {
    id: fields
    // The lesson object (KxCourseDetails) whose fields are shown and edited.
    property var course: null
    GroupBox {
        title: "课程信息"
        x: 8
        y: 8
        GridLayout {
            columns: 3
            columnSpacing: 16
            Field {
                course: fields.course
                objectName: "courseName"; label: "课程名称 *"
                value: fields.course ? fields.course.courseName : ""
                onEdited: fields.course.courseName = text
            }
            Field {
                course: fields.course
                objectName: "teacherName"; label: "授课教师 *"; history: KXHistoryType.TeacherHistory
                value: fields.course ? fields.course.teacherName : ""
                onEdited: fields.course.teacherName = text
            }
            Field {
                course: fields.course
                objectName: "schoolName"; label: "学校 *"; history: KXHistoryType.SchoolHistory
                value: fields.course ? fields.course.schoolName : ""
                onEdited: fields.course.schoolName = text
            }
            Field {
                course: fields.course
                objectName: "className"; label: "班级 *"; history: KXHistoryType.ClassHistory
                value: fields.course ? fields.course.className : ""
                onEdited: fields.course.className = text
            }
            LabelField {
                objectName: "gradeSection"; label: "学段 *"
                labels: fields.course ? fields.course.gradeSectionLabels : []
                value: fields.course ? fields.course.gradeSection : ""
                onEdited: fields.course.gradeSection = text
            }
            LabelField {
                objectName: "subject"; label: "学科 *"
                labels: fields.course ? fields.course.subjectLabels : []
                value: fields.course ? fields.course.subject : ""
                onEdited: fields.course.subject = text
            }
            LabelField {
                objectName: "lessonType"; label: "课型 *"
                labels: fields.course ? fields.course.lessonTypeLabels : []
                value: fields.course ? fields.course.lessonType : ""
                onEdited: fields.course.lessonType = text
            }
            ColumnLayout {
                spacing: 2
                Label { text: "上课时间"; font.pixelSize: 12; color: "#555555" }
                Label {
                    objectName: "courseDatetime"
                    text: fields.course ? Qt.formatDateTime(fields.course.courseDatetime, "yyyy-MM-dd HH:mm") : ""
                }
            }
            Field {
                course: fields.course
                objectName: "remark"; label: "备注"
                value: fields.course ? fields.course.remark : ""
                onEdited: fields.course.remark = text
            }
        }
    }
}
