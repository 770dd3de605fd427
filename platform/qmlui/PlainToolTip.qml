import QtQuick 2.15
import QtQuick.Controls 2.15

// The tooltip of a label whose text can come from outside (the cloud's refusal, activity names
// from a colleague's template, a device's own name). The style's tooltip, the attached one too,
// reads markup in its text: a tag would be laid out and its pictures fetched. This one draws the
// text as it is, in the style's place, font and colours.
ToolTip {
    id: tip
    contentItem: Text {
        text: tip.text
        font: tip.font
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: tip.palette.toolTipText
    }
}
