import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Where the teacher stood: a click on the classroom's plan during the evaluation adds a position
// at the clock's second.
GroupBox {
    id: teacherPlanBox
    // The evaluation model, and whether its clock runs.
    property var em: null
    property bool running: false
    title: "教师位置"
    Layout.alignment: Qt.AlignTop
    RowLayout {
        Rectangle {
            id: plan
            objectName: "teacherPlan"
            width: 240
            height: 90
            color: "#f5f5f5"
            border.color: "#9e9e9e"
            Text { anchors.horizontalCenter: parent.horizontalCenter; y: 2; text: "讲台"; font.pixelSize: 10; color: "#777777" }
            Repeater {
                id: teacherPoints
                model: em ? em.teacherMovingPointsModel : null
                delegate: Rectangle {
                    objectName: "teacherPoint"
                    // Where the teacher stood, in hundredths of the plan's width and height.
                    readonly property int planX: model.tx
                    readonly property int planY: model.ty
                    readonly property int timeTick: model.timeTick
                    x: planX * plan.width / 100 - width / 2
                    y: planY * plan.height / 100 - height / 2
                    width: 8; height: 8; radius: 4
                    color: "#3949ab"
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: teacherPlanBox.running
                onClicked: em.teacherMovingPointsModel.add(em.tickCount,
                    Math.round(mouse.x * 100 / plan.width), Math.round(mouse.y * 100 / plan.height))
            }
        }
        Label {
            objectName: "teacherPointCount"
            text: teacherPoints.count + " 个位置"
        }
    }
}
