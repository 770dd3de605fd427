import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Slidecast 1.0
import "words.js" as Words

// The lesson's coursewares: each deck turned into pictures of its slides, which then show as its
// pages, and the page selected, large, with its board to draw on and its text notes. The
// evaluation model's queue converts the decks by themselves as soon as they are listed (when the
// page opens, for a deck without pictures yet), one after another, through the Slidecast item
// here; a deck whose conversion failed says why and waits for 转换成图片.
ScrollView {
    id: coursewareScroll
    objectName: "coursewareScroll"
    // The evaluation model and the touch keyboard the notes bring up.
    property var em: null
    property var keyboard: null
    // The evaluation model's conversion queue: which deck converts, which wait, which failed.
    readonly property var queue: em ? em.conversions : null
    // Whether a deck is being converted, and how far the conversions are, for the page's tab.
    readonly property bool converting: queue !== null && queue.converting
    readonly property string progress: coursewareBox.progressText
    clip: true
    contentWidth: availableWidth
    contentHeight: coursewareBox.implicitHeight + 12
    GroupBox {
        id: coursewareBox
        objectName: "coursewareBox"
        title: "课件"
        x: 6
        y: 6
        width: coursewareScroll.availableWidth - 12
        readonly property var queue: coursewareScroll.queue
        property var selectedPage: null
        readonly property var coursewares: em ? em.coursewareModel.coursewares : []
        readonly property string progressText: !queue || !queue.converting ? ""
            : "正在把 " + queue.currentName + " 转换成图片, 已用 " + Words.timeText(queue.elapsed)
              + (queue.waiting.length > 0 ? ", 还有 " + queue.waiting.length + " 个课件等着转换" : "")

        ColumnLayout {
            id: slidecastColumn
            width: parent.width
            // Turns a deck into pictures of its slides when the queue asks; shows nothing itself.
            Slidecast {
                id: slidecast
                visible: false
                onDone: coursewareBox.queue.converted(picDirUrl)
                onFailed: coursewareBox.queue.failed("课件转换失败: " + failureReason(errNo)
                                                     + " (错误 0x" + (errNo >>> 0).toString(16) + ")")
                onNoSlides: coursewareBox.queue.foundNoSlides(picDirUrl)
                onPowerPointProgramRunning: coursewareBox.queue.failed("PowerPoint 正在运行, 请先关闭它再转换")
            }
            Connections {
                target: coursewareBox.queue
                function onConversionRequested(deck, pictureFolder) { slidecast.start(deck, pictureFolder) }
            }
            // The queue asks for its first deck once the item above listens to it (after the
            // bindings that make it listen have settled).
            function listen() { if (coursewareBox.queue) coursewareBox.queue.converterReady() }
            Component.onCompleted: Qt.callLater(listen)
            Connections {
                target: coursewareScroll
                function onQueueChanged() { Qt.callLater(slidecastColumn.listen) }
            }
            Label {
                objectName: "conversionProgress"
                visible: text !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: coursewareBox.progressText
            }
            Repeater {
                objectName: "coursewares"
                model: coursewareBox.coursewares
                delegate: ColumnLayout {
                    id: cwItem
                    objectName: "courseware"
                    Layout.fillWidth: true
                    // A courseware that an emptied evaluation let go is gone before
                    // the list says so: its row shows nothing until then.
                    readonly property var cw: modelData
                    readonly property string url: cw ? cw.url.toString() : ""
                    readonly property int pageCount: cw ? cw.pages.length : 0
                    readonly property var queue: coursewareBox.queue
                    readonly property bool converting: url !== "" && queue !== null && queue.current === url
                    readonly property bool waiting: url !== "" && queue !== null && queue.waiting.indexOf(url) >= 0
                    readonly property bool failed: url !== "" && queue !== null && queue.failures[url] !== undefined
                    RowLayout {
                        Label {
                            objectName: "coursewareName"
                            textFormat: Text.PlainText
                            text: !cwItem.cw ? "" : cwItem.cw.name + (cwItem.pageCount > 0 ? "  (" + cwItem.pageCount + " 页)" : "")
                        }
                        // Again after a failure; the first conversion starts by itself.
                        Button {
                            objectName: "convertCourseware"
                            text: "转换成图片"
                            visible: pageCount === 0
                            enabled: cwItem.url !== "" && !cwItem.converting && !cwItem.waiting
                            onClicked: cwItem.queue.retry(cwItem.url)
                        }
                        BusyIndicator {
                            objectName: "conversionBusy"
                            running: cwItem.converting
                            visible: running
                            implicitWidth: 24; implicitHeight: 24
                        }
                        Label {
                            objectName: "conversionState"
                            textFormat: Text.PlainText
                            text: cwItem.converting ? "正在转换…"
                                : cwItem.waiting ? "等待转换"
                                : cwItem.failed ? "转换失败"
                                : ""
                            color: cwItem.failed ? "#b03030" : palette.windowText
                        }
                    }
                    // The slides in a strip that scrolls sideways, its bar shown when it does.
                    ListView {
                        id: pageStrip
                        objectName: "coursewarePages"
                        orientation: ListView.Horizontal
                        Layout.fillWidth: true
                        Layout.maximumWidth: 900
                        Layout.preferredHeight: pageCount > 0 ? 96 : 0
                        spacing: 6
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: cwItem.cw ? cwItem.cw.pages : []
                        ScrollBar.horizontal: ScrollBar {
                            objectName: "coursewarePagesBar"
                            policy: pageStrip.contentWidth > pageStrip.width ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                        }
                        delegate: Rectangle {
                            objectName: "coursewarePage"
                            width: 120; height: 76
                            border.width: coursewareBox.selectedPage === modelData ? 3 : 1
                            border.color: coursewareBox.selectedPage === modelData ? "#1e88e5" : "#bdbdbd"
                            Image {
                                anchors.fill: parent
                                anchors.margins: 3
                                source: modelData.url
                                fillMode: Image.Stretch
                                asynchronous: true
                            }
                            // The page's drawing, small.
                            DrawingBoard {
                                anchors.fill: parent
                                anchors.margins: 3
                                visible: modelData.boardData !== ""
                                boardText: modelData.boardData
                                toolsShown: false
                                drawing: false
                                paper: "transparent"
                                boardHeight: height
                            }
                            Text {
                                anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 3
                                text: (index + 1) + (modelData.textRecord.rowCount() > 0 ? " ✎" : "")
                                font.pixelSize: 10
                            }
                            MouseArea { anchors.fill: parent; onClicked: coursewareBox.selectedPage = modelData }
                        }
                    }
                }
            }
            Label {
                objectName: "conversionFailure"
                visible: text !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: coursewareBox.queue ? coursewareBox.queue.failureText : ""
                color: "#b03030"
            }
            // The page selected, large, to draw on: its board text is the page's.
            DrawingBoard {
                objectName: "pageBoard"
                visible: coursewareBox.selectedPage !== null
                // As large as the tab shows whole at 1024x720: at most 260 pixels high.
                readonly property real aspect: pictureAspect > 0 ? pictureAspect : 0.75
                Layout.preferredWidth: Math.min(coursewareBox.width - 24, 640, 260 / aspect)
                // A layout fills its row by itself: this one keeps the picture's shape.
                Layout.fillWidth: false
                boardHeight: Layout.preferredWidth * aspect
                background: coursewareBox.selectedPage ? coursewareBox.selectedPage.url : ""
                boardText: coursewareBox.selectedPage ? coursewareBox.selectedPage.boardData : ""
                onEdited: coursewareBox.selectedPage.boardData = text
            }
            NotesBox {
                keyboard: coursewareScroll.keyboard
                objectName: "pageNotes"
                visible: coursewareBox.selectedPage !== null
                notes: coursewareBox.selectedPage ? coursewareBox.selectedPage.textRecord : null
            }
        }
    }
}
