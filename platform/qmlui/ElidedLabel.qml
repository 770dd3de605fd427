import QtQuick 2.15
import QtQuick.Controls 2.15

// One line of a text that may not fit (a name from the cloud, an outcome with its reason): cut
// with "…" where its room ends, and the whole text in a tooltip while the pointer rests on it.
Label {
    id: label
    // Whether the tooltip with the whole text shows now.
    readonly property bool tipShown: tip.visible
    elide: Text.ElideRight
    textFormat: Text.PlainText
    HoverHandler { id: hover }
    PlainToolTip {
        id: tip
        objectName: label.objectName !== "" ? label.objectName + "Tip" : ""
        visible: label.truncated && hover.hovered
        text: label.text
    }
}
