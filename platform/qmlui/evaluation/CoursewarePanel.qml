import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Slidecast 1.0

// The lesson's coursewares: each deck turned into pictures of its slides, which then show as its
// pages, and the text notes of the page selected. The decks are converted by themselves as soon
// as the page lists them (when it opens, for a deck without pictures yet), one after another; a
// deck whose conversion failed says why and waits for 转换成图片.
ScrollView {
    id: coursewareScroll
    // The evaluation page, whose model (em), clock and touch keyboard the panel uses.
    property var page
    // Whether a deck is being converted, and how far the conversions are, for the page's tab.
    readonly property bool converting: coursewareBox.current !== ""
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
        // The deck being converted (its URL as text) and the folder its pictures go into; the
        // decks waiting their turn, in list order; each failed deck's reason, by URL. Slidecast
        // reports a failure without naming its deck: one conversion at a time tells which it was.
        property string current: ""
        property string currentDir: ""
        property var waiting: []
        property var failures: ({})
        property real startedAt: 0
        property int elapsed: 0
        property var selectedPage: null
        readonly property var coursewares: page.em ? page.em.coursewareModel.coursewares : []
        readonly property string currentName: nameOf(current)
        readonly property string progressText: current === "" ? ""
            : "正在把 " + currentName + " 转换成图片, 已用 " + page.timeText(elapsed)
              + (waiting.length > 0 ? ", 还有 " + waiting.length + " 个课件等着转换" : "")
        // Every failed deck's reason, one line each, in the list's order.
        readonly property string failure: {
            var lines = []
            for (var i = 0; i < coursewares.length; ++i) {
                var cw = coursewares[i]
                var reason = cw ? failures[cw.url.toString()] : undefined
                if (reason !== undefined)
                    lines.push(reason + " (" + cw.name + ")")
            }
            return lines.join("\n")
        }

        function nameOf(url) {
            for (var i = 0; i < coursewares.length; ++i) {
                if (coursewares[i] && coursewares[i].url.toString() === url)
                    return coursewares[i].name
            }
            return ""
        }
        function hasPages(url) {
            for (var i = 0; i < coursewares.length; ++i) {
                var cw = coursewares[i]
                if (cw && cw.url.toString() === url && cw.pages.length > 0)
                    return true
            }
            return false
        }
        // Every listed deck without pictures joins the queue, unless it is converting, waiting or
        // failed already; the list changes when the page opens, the clock starts, an interrupted
        // evaluation goes on, an evaluation is emptied and when a conversion ends.
        function queueUnconverted() {
            var queue = waiting.slice()
            for (var i = 0; i < coursewares.length; ++i) {
                var cw = coursewares[i]
                var url = cw ? cw.url.toString() : ""
                if (url === "" || cw.pages.length > 0 || url === current || queue.indexOf(url) >= 0
                        || failures[url] !== undefined)
                    continue
                queue.push(url)
            }
            waiting = queue
            startNext()
        }
        // 转换成图片: the deck's turn comes again, its last failure forgotten.
        function retry(url) {
            var known = Object.assign({}, failures)
            delete known[url]
            failures = known
            if (url !== current && waiting.indexOf(url) < 0)
                waiting = waiting.concat([url])
            startNext()
        }
        function startNext() {
            if (current !== "" || waiting.length === 0 || !page.em)
                return
            var url = waiting[0]
            waiting = waiting.slice(1)
            var dir = page.em.coursewareModel.createCoursewareDirectoryUrl(page.em.courseId)
            current = url
            currentDir = dir.toString()
            startedAt = Date.now()
            elapsed = 0
            slidecast.start(url, dir)
        }
        // The current conversion ended: with a reason when it failed. The next deck's turn.
        function ended(reason) {
            if (reason !== "") {
                var known = Object.assign({}, failures)
                known[current] = reason
                failures = known
            }
            current = ""
            currentDir = ""
            startNext()
        }

        // The list as the model has it: once the page has its model, and after every change.
        onCoursewaresChanged: queueUnconverted()
        Timer {
            interval: 1000
            repeat: true
            running: coursewareBox.current !== ""
            onTriggered: coursewareBox.elapsed = Math.round((Date.now() - coursewareBox.startedAt) / 1000)
        }

        ColumnLayout {
            width: parent.width
            // Turns a deck into pictures of its slides; shows nothing itself.
            Slidecast {
                id: slidecast
                visible: false
                onDone: {
                    if (picDirUrl.toString() !== coursewareBox.currentDir)
                        return
                    var url = coursewareBox.current
                    // A deck that an emptied evaluation no longer lists gets no pages.
                    if (coursewareBox.nameOf(url) === "") {
                        coursewareBox.ended("")
                        return
                    }
                    page.em.coursewareModel.addCourseware(url, picDirUrl)
                    coursewareBox.ended(coursewareBox.hasPages(url) ? "" : "课件转换失败: 转换后没有找到图片")
                }
                onFailed: coursewareBox.ended("课件转换失败: " + failureReason(errNo)
                                              + " (错误 0x" + (errNo >>> 0).toString(16) + ")")
                onNoSlides: {
                    if (picDirUrl.toString() === coursewareBox.currentDir)
                        coursewareBox.ended("课件里没有幻灯片, 没有可转换的页面")
                }
                onPowerPointProgramRunning: coursewareBox.ended("PowerPoint 正在运行, 请先关闭它再转换")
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
                    // A courseware that an emptied evaluation let go is gone before
                    // the list says so: its row shows nothing until then.
                    readonly property var cw: modelData
                    readonly property string url: cw ? cw.url.toString() : ""
                    readonly property int pageCount: cw ? cw.pages.length : 0
                    readonly property bool converting: url !== "" && coursewareBox.current === url
                    readonly property bool waiting: url !== "" && coursewareBox.waiting.indexOf(url) >= 0
                    readonly property bool failed: url !== "" && coursewareBox.failures[url] !== undefined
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
                            onClicked: coursewareBox.retry(cwItem.url)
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
                Layout.fillWidth: true
                wrapMode: Text.Wrap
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
