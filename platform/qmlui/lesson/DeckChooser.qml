import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import ".."

// Choosing a deck: the folders and the PowerPoint files (.ppt, .pptx) of a folder, a name to
// type or pick, and the list's refusal (missing, unreadable, no presentation, there already)
// naming the file. Centred on the page it is declared in.
Popup {
    id: pptChooser
    objectName: "pptChooser"
    // The courseware list (getOriginalCoursewareModel), which reads a folder and adds the deck.
    property var coursewares
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent.width - 40, 680)
    height: Math.min(parent.height - 40, 520)
    closePolicy: Popup.CloseOnEscape

    function openHere() {
        addResult.text = ""
        pptFileName.text = ""
        if (String(folder) === "")
            folder = pptChooser.coursewares.startFolder()
        else
            entries.model = pptChooser.coursewares.presentationsIn(folder)
        open()
        pptFileName.forceActiveFocus()
    }
    // The folder shown; the chooser opens again where it was left. Its list is read when the
    // folder is shown.
    property url folder
    onFolderChanged: entries.model = pptChooser.coursewares.presentationsIn(folder)
    readonly property string parentFolder: {
        var path = localPath(folder)
        var cut = path.lastIndexOf("/")
        return cut > 0 ? path.substring(0, cut) : (path.length > 1 ? "/" : "")
    }
    // A folder typed or picked.
    function go(folder) {
        // A refusal was about a name of the folder left.
        addResult.text = ""
        var text = String(folder)
        var before = String(pptChooser.folder)
        pptChooser.folder = text.indexOf("file:") === 0 ? text : "file://" + text
        // The same folder again is read again.
        if (String(pptChooser.folder) === before)
            entries.model = pptChooser.coursewares.presentationsIn(pptChooser.folder)
    }
    function localPath(url) {
        return decodeURIComponent(String(url).replace(/^file:\/\//, ""))
    }
    function choose() {
        var name = pptFileName.text
        // Nothing picked, nothing to refuse (a double-click whose first click opened a folder).
        if (name === "")
            return
        var path = name.charAt(0) === "/" ? name : localPath(pptChooser.folder) + "/" + name
        var shown = path.substring(path.lastIndexOf("/") + 1)
        var url = "file://" + path.split("/").map(encodeURIComponent).join("/")
        switch (pptChooser.coursewares.addChosen(url)) {
        case 0:
            addResult.text = ""
            close()
            return
        case -1: addResult.text = "已有同名课件: " + shown; break
        case -2: addResult.text = "没有这个文件: " + shown; break
        case -3: addResult.text = "文件不能读取 (没有读取权限或已损坏): " + shown; break
        default: addResult.text = "不是 PowerPoint 课件 (.ppt, .pptx): " + shown
        }
    }


    ColumnLayout {
        anchors.fill: parent
        spacing: 6
        Label { text: "选择 PowerPoint 课件 (.ppt, .pptx)"; font.pixelSize: 16; color: "#1f3a5f" }
        RowLayout {
            Layout.fillWidth: true
            Label { text: "位置" }
            TextField {
                objectName: "pptFolder"
                Layout.fillWidth: true
                text: pptChooser.localPath(pptChooser.folder)
                onAccepted: pptChooser.go(text)
            }
            Button {
                objectName: "pptFolderUp"
                text: "上一级"
                enabled: pptChooser.parentFolder !== ""
                onClicked: pptChooser.go(pptChooser.parentFolder)
            }
        }
        ListView {
            id: entries
            objectName: "pptEntries"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical: ScrollBar {}
            // File and folder names are drawn as they are (a name may hold markup).
            delegate: ItemDelegate {
                objectName: "pptEntry"
                width: entries.width
                height: 30
                contentItem: PlainContent {}
                // A folder as the file system writes it, with its slash.
                text: modelData.name + (modelData.isFolder ? "/" : "")
                highlighted: !modelData.isFolder && modelData.name === pptFileName.text
                onClicked: {
                    if (modelData.isFolder) {
                        pptChooser.go(modelData.url)
                    } else {
                        pptFileName.text = modelData.name
                        addResult.text = ""
                    }
                }
                // Only the deck the first click picked: after a click that opened a folder, the
                // second click lands on whatever entry of the new folder stands there.
                onDoubleClicked: if (!modelData.isFolder && modelData.name === pptFileName.text) pptChooser.choose()
            }
            Label {
                anchors.centerIn: parent
                visible: entries.count === 0
                text: "这个文件夹里没有 PowerPoint 课件"
                color: "#777777"
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Label { text: "文件名" }
            TextField {
                id: pptFileName
                objectName: "pptFileName"
                Layout.fillWidth: true
                placeholderText: "从上面选, 或输入文件名"
                onTextEdited: addResult.text = ""
                onAccepted: pptChooser.choose()
            }
        }
        Label {
            id: addResult
            objectName: "addPptResult"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#b03030"
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "addPpt"
                text: "添加"
                highlighted: true
                enabled: pptFileName.text !== ""
                onClicked: pptChooser.choose()
            }
            Button {
                objectName: "pptCancel"
                text: "取消"
                onClicked: pptChooser.close()
            }
        }
    }
}
