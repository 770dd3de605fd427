import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Slidecast 1.0

// The lesson's coursewares: each deck turned into pictures of its slides, which then show as its
// pages, and the text notes of the page selected.
ScrollView {
    id: coursewareScroll
    // The evaluation page, whose model (em), clock and touch keyboard the panel uses.
    property var page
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
        // Conversions under way, by courseware URL, and the last failure text.
        property var converting: ({})
        property string failure: ""
        property var selectedPage: null
        ColumnLayout {
            width: parent.width
            // Turns a deck into pictures of its slides; shows nothing itself.
            Slidecast {
                id: slidecast
                visible: false
                onDone: {
                    var running = coursewareBox.converting
                    for (var url in running) {
                        if (running[url] === picDirUrl.toString()) {
                            page.em.coursewareModel.addCourseware(url, picDirUrl)
                            delete running[url]
                        }
                    }
                    coursewareBox.converting = running
                }
                onFailed: {
                    coursewareBox.failure = "课件转换失败 (错误 " + errNo + ")"
                    coursewareBox.converting = ({})
                }
                onNoSlides: {
                    var running = coursewareBox.converting
                    for (var url in running) {
                        if (running[url] === picDirUrl.toString())
                            delete running[url]
                    }
                    coursewareBox.converting = running
                    coursewareBox.failure = "课件里没有幻灯片, 没有可转换的页面"
                }
                onPowerPointProgramRunning: {
                    coursewareBox.failure = "PowerPoint 正在运行, 请先关闭它再转换"
                    coursewareBox.converting = ({})
                }
            }
            Repeater {
                objectName: "coursewares"
                model: page.em ? page.em.coursewareModel.coursewares : []
                delegate: ColumnLayout {
                    id: cwItem
                    objectName: "courseware"
                    // A courseware that an emptied evaluation let go is gone before
                    // the list says so: its row shows nothing until then.
                    readonly property var cw: modelData
                    readonly property int pageCount: cw ? cw.pages.length : 0
                    readonly property bool converting: cw !== null && coursewareBox.converting[cw.url.toString()] !== undefined
                    RowLayout {
                        Label { objectName: "coursewareName"; textFormat: Text.PlainText; text: cwItem.cw ? cwItem.cw.name + "  (" + cwItem.pageCount + " 页)" : "" }
                        Button {
                            objectName: "convertCourseware"
                            text: "转换成图片"
                            visible: pageCount === 0
                            enabled: !cwItem.converting && page.clock !== "ready"
                            onClicked: {
                                var dir = page.em.coursewareModel.createCoursewareDirectoryUrl(page.em.courseId)
                                var running = coursewareBox.converting
                                running[cw.url.toString()] = dir.toString()
                                coursewareBox.converting = running
                                coursewareBox.failure = ""
                                slidecast.start(cw.url, dir)
                            }
                        }
                        BusyIndicator {
                            objectName: "conversionBusy"
                            running: cwItem.converting
                            visible: running
                            implicitWidth: 24; implicitHeight: 24
                        }
                        Label { text: cwItem.converting ? "正在转换…" : ""; objectName: "conversionState" }
                    }
                    ListView {
                        id: pageStrip
                        objectName: "coursewarePages"
                        orientation: ListView.Horizontal
                        Layout.preferredWidth: 900
                        Layout.preferredHeight: pageCount > 0 ? 80 : 0
                        spacing: 6
                        clip: true
                        model: cwItem.cw ? cwItem.cw.pages : []
                        delegate: Rectangle {
                            objectName: "coursewarePage"
                            width: 120; height: 76
                            border.width: coursewareBox.selectedPage === modelData ? 3 : 1
                            border.color: coursewareBox.selectedPage === modelData ? "#1e88e5" : "#bdbdbd"
                            Image {
                                anchors.fill: parent
                                anchors.margins: 3
                                source: modelData.url
                                fillMode: Image.PreserveAspectFit
                                asynchronous: true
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
                textFormat: Text.PlainText
                text: coursewareBox.failure
                color: "#b03030"
            }
            NotesBox {
                keyboard: page.keyboard
                objectName: "pageNotes"
                visible: coursewareBox.selectedPage !== null
                notes: coursewareBox.selectedPage ? coursewareBox.selectedPage.textRecord : null
            }
        }
    }

}
