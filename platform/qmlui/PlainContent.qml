import QtQuick 2.15

// The label of a control (check box, radio button, button, item delegate) whose text comes from
// the cloud or from another user. The controls' own labels read markup in their text: a name
// holding tags would be laid out as rich text and its pictures fetched. This one draws the text
// as it is, placed as the control's own label (a button sets its colour and centres it).
Text {
    readonly property Item control: parent
    leftPadding: control && control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
    rightPadding: control && control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
    text: control ? control.text : ""
    font: control ? control.font : Qt.application.font
    textFormat: Text.PlainText
    color: control ? control.palette.windowText : "black"
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
}
