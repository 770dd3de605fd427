import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The text notes of one item (a mark, a courseware page, the overall evaluation).
ColumnLayout {
    id: notesBox
    property var notes: null
    property var keyboard: null
    spacing: 2
    Repeater {
        objectName: notesBox.objectName + "List"
        model: notesBox.notes
        delegate: RowLayout {
            objectName: "note"
            Label { textFormat: Text.PlainText; text: textItem.textContent; Layout.preferredWidth: 200; wrapMode: Text.Wrap }
            ToolButton {
                objectName: "noteRemove"
                text: "✕"
                onClicked: notesBox.notes.deleteTextNote(textItem.textGuid)
            }
        }
    }
    RowLayout {
        TouchField {
            id: noteText
            objectName: notesBox.objectName + "Text"
            keyboard: notesBox.keyboard
            Layout.preferredWidth: 180
            placeholderText: "文字笔记"
            enabled: notesBox.notes !== null
        }
        Button {
            objectName: notesBox.objectName + "Add"
            text: "添加笔记"
            enabled: notesBox.notes !== null && noteText.text !== ""
            onClicked: {
                var noteId = notesBox.notes.createTextGuid()
                notesBox.notes.addTextNote(noteText.text, "#000000", 14, noteId)
                noteText.text = ""
            }
        }
    }
}
