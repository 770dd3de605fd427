import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtWebEngine 1.10

// The report page: the report of the lesson's evaluation model ("evaluationModel", published by
// an evaluation or a preview) in the program's report window, shown by the local report pages,
// which ask the report bridge (KxWebViewer) for their data through "zbtJsApi://" navigations;
// or the same report in the browser; and the export of the recordings and pictures.
Page {
    id: page
    objectName: "reportPage"

    // The lesson whose report is shown (shell.showPage("report", { course: lesson })): the model
    // of its finished evaluation, else the model of its record, which the page asks the lesson to
    // open (and to download first when only the cloud has it). Its fields head the report.
    property var course: null
    // The evaluation model of the lesson, once there is one.
    property var em: null
    readonly property var bridge: em ? em.webViewer() : null
    // The address of the local report pages (config.xml), the program's report window's start.
    property string reportAddress: ""
    // What the report window's pages show, read back from them once drawn (JSON text).
    property string pageFacts: ""
    // "" until the page is complete, then "opening" (the lesson's record), "downloadFailed",
    // "loading" (the pages), "shown" or "failed".
    property string pageState: ""

    // The model the program publishes now; null until a lesson published one.
    readonly property var published: typeof evaluationModel !== "undefined" ? evaluationModel : null
    // Shown for the lesson's finished record (查看 on the evaluation page): the model published
    // then is the evaluation page's new one, not the record's, so the record is opened as the
    // home page's 查看报告 opens it.
    property bool finishedRecord: false

    Component.onCompleted: {
        if (!finishedRecord && published && course && String(published.courseId) === String(course.id)) {
            show(published)
            return
        }
        // No model of this lesson yet: its record is opened (downloaded first when it lies in the
        // cloud only), and the lesson publishes the model of its record.
        pageState = "opening"
        course.recordExists(false)
    }
    onPublishedChanged: {
        if (pageState === "opening" && published && String(published.courseId) === String(course.id))
            show(published)
    }
    Connections {
        target: page.pageState === "opening" ? page.course : null
        function onUploadStateChanged(state) {
            if (state === "kDownloadFail")
                page.pageState = "downloadFailed"
        }
    }
    // The record's files are there, and the lesson publishes its model right after them: when no
    // model came, the record holds no evaluation (none was finished), and the page says so rather
    // than wait for ever.
    Timer {
        interval: 2000
        running: page.pageState === "opening" && page.course !== null && page.course.uploadState === "kDownloadComplete"
        onTriggered: page.pageState = "noRecord"
    }

    function show(model) {
        reportAddress = appInfo.reportHtmlUrl
        em = model
        if (reportAddress === "") {
            // The program's report server ended: its port may be anyone's now.
            view.loadError = "本地报告服务没有运行"
            pageState = "failed"
            console.info("page report: no report server")
            return
        }
        pageState = "loading"
        bridge.setReportData(em.getReportJson(course))
        view.url = reportAddress + "/index.html?source=bridge"
        // The address holds the run's key: it is not logged.
        console.info("page report index.html?source=bridge")
    }

    // What the model computed, shown beside the pages: the marks, activities per type and their
    // count, the segments.
    readonly property string summary: em ? em.reportDataGenerator.summaryText() : ""


    Connections {
        target: page.bridge
        // The bridge's answer goes into the page; then the page's own view of the report is read.
        function onRunClientResult(script) {
            view.runJavaScript(script, function() { page.afterPaint() })
        }
        function onCloseRequested() { shell.showPage("home") }
    }

    // The page is read once it has painted what the answer made it draw: some animation frames
    // later (the frames go through the engine's compositor before the window shows them) it names
    // the paint in its title.
    property int paints: 0
    function afterPaint() {
        paints += 1
        view.runJavaScript("(function (frames) { var next = function () {"
                           + " if (--frames > 0) requestAnimationFrame(next);"
                           + " else document.title = 'paint " + paints + "' }; requestAnimationFrame(next) })(8)")
    }

    function readPage() {
        view.runJavaScript(
            "JSON.stringify({state: document.body.getAttribute('data-state'),"
            + " course: document.getElementById('course').textContent,"
            + " title: document.getElementById('title').textContent,"
            + " lecturer: document.getElementById('lecturer').textContent,"
            + " class: document.getElementById('class').textContent,"
            + " status: document.getElementById('status').textContent,"
            + " activities: Array.prototype.map.call(document.querySelectorAll('#activityTable tbody tr'),"
            + "   function (r) { return Array.prototype.map.call(r.cells, function (c) { return c.textContent }) }),"
            + " segments: Array.prototype.map.call(document.querySelectorAll('#segments tbody tr'),"
            + "   function (r) { return r.cells[r.cells.length - 1].textContent }),"
            + " activityPie: Array.prototype.map.call(document.querySelectorAll('#movementPie .legend'),"
            + "   function (t) { return t.textContent }),"
            + " overallBoardStrokes: document.querySelectorAll('#overallBoard polyline').length,"
            + " overallBoardsStrokes: document.querySelectorAll('#overallBoards polyline').length,"
            + " markBoardStrokes: document.querySelectorAll('#groups .markBoard polyline').length})",
            function(result) {
                page.pageFacts = result
                var facts = JSON.parse(result)
                page.pageState = facts.state === "shown" ? "shown" : "failed"
                console.info("report pages " + page.pageState)
            })
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "reportBack"
                text: "‹ 返回"
                onClicked: shell.showPage("home")
            }
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: "评课报告: " + (page.course ? page.course.courseName : "")
                font.pixelSize: 18
                elide: Text.ElideRight
            }
            Button {
                objectName: "openInBrowser"
                text: "在浏览器中打开"
                enabled: page.em !== null
                // The browser's outcome follows (reportBrowserFinished): it may start and end at
                // once with an error, which the call alone does not know.
                onClicked: {
                    browserResult.text = "正在打开浏览器…"
                    page.em.openReportFromWeb(page.course, page.reportAddress + "/index.html")
                }
            }
            Label {
                id: browserResult
                objectName: "browserResult"
                textFormat: Text.PlainText
                color: text.indexOf("不能") === 0 ? "#b03030" : "#333333"
                elide: Text.ElideRight
                // It gives way (cut, whole in its tooltip) before the row passes the window's edge.
                Layout.fillWidth: true
                Layout.minimumWidth: 40
                Layout.maximumWidth: Math.min(360, implicitWidth)
                PlainToolTip {
                    objectName: "browserResultTip"
                    visible: browserResult.truncated && browserHover.hovered
                    text: browserResult.text
                }
                HoverHandler { id: browserHover }
            }
            Connections {
                target: page.em
                function onReportBrowserFinished(opened, reason) {
                    browserResult.text = opened ? "已在浏览器中打开" : "不能在浏览器中打开报告: " + reason
                }
            }
        }
    }

    // Laid out for 1024 px and wider: the summary gives way (elided, whole in its tooltip) before
    // the export's controls are pushed past the window's edge.
    footer: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            Label {
                id: reportSummary
                objectName: "reportSummary"
                Layout.fillWidth: true
                Layout.minimumWidth: 120
                elide: Text.ElideRight
                PlainToolTip {
                    objectName: "reportSummaryTip"
                    visible: reportSummary.truncated && summaryHover.hovered
                    text: reportSummary.text
                }
                HoverHandler { id: summaryHover }
                textFormat: Text.PlainText
                text: page.em ? page.summary : page.pageState === "opening" ? "正在打开评课记录…" : "没有评课记录"
            }
            Label { text: "导出到" }
            TextField {
                id: exportPath
                objectName: "exportPath"
                Layout.preferredWidth: 220
                placeholderText: "导出到文件夹"
            }
            Button {
                objectName: "exportMedia"
                text: "导出录像和图片"
                enabled: page.em !== null && exportPath.text !== ""
                onClicked: {
                    var answer = page.em.exportVideoAndImage(exportPath.text)
                    exportResult.text = answer === 0 ? "已导出" : answer === -1 ? "没有可导出的录像和图片"
                                      : answer === -3 ? page.em.exportFailure : "不能建立导出文件夹"
                }
            }
            Label { id: exportResult; objectName: "exportResult"; textFormat: Text.PlainText }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 4
            BusyIndicator {
                running: page.pageState === "loading" || page.pageState === "opening"
                visible: running
                implicitWidth: 24; implicitHeight: 24
            }
            Label {
                objectName: "reportState"
                textFormat: Text.PlainText
                text: page.pageState === "opening"
                      ? (page.course && page.course.uploadState === "kDownloadIng" ? "正在下载评课记录…" : "正在打开评课记录…")
                    : page.pageState === "downloadFailed" ? "评课记录下载失败"
                    : page.pageState === "noRecord" ? "没有评课记录, 不能显示报告: 记录里没有评课数据 (这节课的评课没有结束)"
                    : page.pageState === "loading" ? "正在打开报告…"
                    : page.pageState === "shown" ? "报告已显示"
                    : page.em ? "报告页面没有显示: " + (page.pageFacts ? JSON.parse(page.pageFacts).status : view.loadError)
                    : "没有评课记录, 不能显示报告"
                color: page.pageState === "failed" ? "#b03030" : "#333333"
            }
        }
        WebEngineView {
            id: view
            objectName: "reportView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            property string loadError: ""
            // Pages reach the bridge by navigating to "zbtJsApi://"; the engine hands such
            // navigations to the view only under this policy (with the scheme in lower case).
            settings.unknownUrlSchemePolicy: WebEngineSettings.AllowAllUnknownUrlSchemes
            // The bridge answers only while the view shows one of the program's own pages.
            Binding { target: page.bridge; property: "pageUrl"; value: view.url; when: page.bridge !== null }
            onNavigationRequested: {
                if (request.url.toString().toLowerCase().indexOf("zbtjsapi:") === 0) {
                    request.action = WebEngineNavigationRequest.IgnoreRequest
                    page.bridge.runClient(request.url.toString())
                }
            }
            onTitleChanged: {
                if (title === "paint " + page.paints)
                    page.readPage()
            }
            onLoadingChanged: {
                if (loadRequest.status === WebEngineView.LoadFailedStatus) {
                    loadError = loadRequest.errorString
                    page.pageState = "failed"
                }
            }
        }
    }
}
