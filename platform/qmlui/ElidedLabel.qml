import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// One line of a text that may not fit (a name from the cloud, an outcome with its reason): cut
// with "…" where its room ends, and the whole text in a tooltip while the pointer rests on it.
Label {
    id: label
    // Whether the tooltip with the whole text shows now.
    readonly property bool tipShown: tip.visible
    // The width the whole text takes, in whole pixels: a layout gives its items whole pixels, and
    // the text's own width (21.3 px for "L4") rounded down would cut it, even a short one, to "…".
    // A layout that keeps the label no wider than its text takes this as the maximum.
    readonly property real wholeWidth: Math.ceil(implicitWidth)
    Layout.preferredWidth: wholeWidth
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
