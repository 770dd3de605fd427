import QtQuick 2.15
import Qt.labs.folderlistmodel 2.15
import Slidecast 1.0

// Converts a deck through Slidecast and shows how many pictures the conversion left.
// Set deck and pictures (local-file URLs), then call convert().
Item {
    id: root

    property url deck
    property url pictures
    property int doneCount: 0
    property int failedCount: 0
    property int lastError: 0
    property url doneUrl
    readonly property string shown: label.text

    function convert() {
        cast.start(deck, pictures)
    }

    Slidecast {
        id: cast
        onDone: {
            root.doneCount += 1
            root.doneUrl = picDirUrl
            pictureList.folder = picDirUrl
        }
        onFailed: {
            root.failedCount += 1
            root.lastError = errNo
        }
    }

    FolderListModel {
        id: pictureList
        showDirs: false
        nameFilters: ["*.JPG"]
    }

    Text {
        id: label
        text: root.doneCount > 0 && pictureList.status === FolderListModel.Ready ? pictureList.count + " pictures" : ""
    }
}
