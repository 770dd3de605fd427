import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The lesson's original PowerPoint files: the list with their removal, and the button that opens
// the deck chooser.
Item {
    id: tab
    // The courseware list of the lesson list (getOriginalCoursewareModel).
    property var coursewares
    // 添加课件… asks for the chooser.
    signal chooseRequested()
    GroupBox {
        title: "原始课件 (PowerPoint)"
        x: 8
        y: 8
        ColumnLayout {
            Repeater {
                objectName: "coursewareList"
                model: tab.coursewares
                delegate: RowLayout {
                    objectName: "courseware"
                    visible: viewModelItem.type === 2
                    Label { textFormat: Text.PlainText; text: viewModelItem.name; Layout.preferredWidth: 260 }
                    ToolButton {
                        objectName: "coursewareRemove"
                        text: "移除"
                        onClicked: tab.coursewares.remove(index)
                    }
                }
            }
            Button {
                objectName: "choosePpt"
                text: "添加课件…"
                onClicked: tab.chooseRequested()
            }
            // What happens to a deck, as the evaluation page does it.
            Label {
                objectName: "coursewareHint"
                text: "打开评课页时, 课件就自动开始转换成图片, 一个接一个, 每个可能要一分钟左右;\n转换的进度和转换好的页面在评课页的 课件 标签里。"
                color: "#777777"
                font.pixelSize: 12
            }
        }
    }
}
