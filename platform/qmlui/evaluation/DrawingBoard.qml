import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "board.js" as Board

// A board to draw on with a finger or the mouse, over a picture (a slide) or white: a few pen
// colours, an eraser that takes away the strokes it passes over, and 清空. It shows the item's
// board text (`boardText`, bound to the model) and hands every finished stroke back as the new
// text (`edited`), which the model keeps and its running save writes.
ColumnLayout {
    id: board
    property string boardText: ""
    // The picture drawn on; empty: a white board.
    property url background: ""
    // The drawing area's height; its width is the board's.
    property real boardHeight: 160
    // Whether it takes strokes, and whether its pens show (a slide's small picture shows the
    // drawing only, on the picture beneath it).
    property bool drawing: true
    property bool toolsShown: true
    property color paper: "#ffffff"
    // The height over the width of the picture drawn on, once it is loaded; 0 before.
    readonly property real pictureAspect: picture.status === Image.Ready && picture.implicitWidth > 0
                                          ? picture.implicitHeight / picture.implicitWidth : 0
    signal edited(string text)

    readonly property var colours: ["#212121", "#d32f2f", "#1976d2", "#388e3c"]
    property string pen: colours[1]
    property bool erasing: false
    // The strokes of the board text; the stroke being drawn is kept apart until it ends.
    readonly property var strokes: Board.strokesOf(boardText)
    readonly property int strokeCount: strokes.length
    // What is drawn of them: a board text past the bounds of board.js is drawn only in part (or,
    // too long or not a board text, not at all), and then takes no stroke and no eraser, which
    // would write the part drawn in place of the whole; 清空 still clears it.
    readonly property string refusal: Board.refusal(boardText)
    readonly property var shownStrokes: Board.drawable(strokes)
    readonly property int shownPoints: Board.pointsOf(shownStrokes)
    readonly property bool whole: refusal === "" && shownStrokes === strokes
    property var drawn: null
    spacing: 2

    onShownStrokesChanged: canvas.requestPaint()

    RowLayout {
        spacing: 4
        visible: board.toolsShown
        enabled: board.drawing
        Repeater {
            model: board.colours
            delegate: Rectangle {
                objectName: "boardColour"
                width: 22; height: 22; radius: 11
                color: modelData
                border.width: !board.erasing && board.pen === modelData ? 3 : 1
                border.color: !board.erasing && board.pen === modelData ? "#ffb300" : "#9e9e9e"
                MouseArea {
                    anchors.fill: parent
                    enabled: board.whole
                    onClicked: { board.pen = modelData; board.erasing = false }
                }
            }
        }
        Button {
            objectName: "boardEraser"
            text: "橡皮"
            checkable: true
            enabled: board.whole
            checked: board.erasing
            onClicked: board.erasing = checked
        }
        Button {
            objectName: "boardClear"
            text: "清空"
            enabled: board.strokeCount > 0 || !board.whole
            onClicked: board.edited("")
        }
    }
    Label {
        objectName: "boardPartNote"
        Layout.fillWidth: true
        visible: board.toolsShown && !board.whole
        wrapMode: Text.Wrap
        color: "#b03030"
        text: board.refusal === "tooLong" ? "板书过大, 没有画出, 原样保留; 清空后可以再画"
              : board.refusal !== "" ? "板书内容读不出来, 没有画出, 原样保留, 不能在上面画; 清空后可以再画"
              : "板书笔迹过多, 只画出前 " + board.shownStrokes.length + " 笔; 清空后可以再画"
    }
    Rectangle {
        objectName: "boardArea"
        Layout.fillWidth: true
        Layout.preferredHeight: board.boardHeight
        color: board.paper
        border.width: board.toolsShown ? 1 : 0
        border.color: "#bdbdbd"
        clip: true
        Image {
            id: picture
            anchors.fill: parent
            anchors.margins: 1
            source: board.background
            visible: board.background.toString() !== ""
            fillMode: Image.Stretch
            asynchronous: true
        }
        Canvas {
            id: canvas
            objectName: "boardCanvas"
            anchors.fill: parent
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                var ctx = getContext("2d")
                ctx.clearRect(0, 0, width, height)
                Board.paint(ctx, board.shownStrokes, width, height)
                if (board.drawn)
                    Board.paint(ctx, [board.drawn], width, height)
            }
            MouseArea {
                anchors.fill: parent
                enabled: board.drawing && board.whole
                preventStealing: true
                function at(mouse) {
                    return [Math.max(0, Math.min(1, mouse.x / width)), Math.max(0, Math.min(1, mouse.y / height))]
                }
                function rub(mouse) {
                    var p = at(mouse)
                    var left = Board.erased(board.strokes, p[0], p[1], 0.03)
                    if (left.length !== board.strokes.length)
                        board.edited(Board.textOf(left))
                }
                onPressed: {
                    if (board.erasing) {
                        rub(mouse)
                        return
                    }
                    var p = at(mouse)
                    board.drawn = { colour: board.pen, width: 0.006, points: [Math.round(p[0] * 10000) / 10000, Math.round(p[1] * 10000) / 10000] }
                    canvas.requestPaint()
                }
                onPositionChanged: {
                    if (board.erasing) {
                        rub(mouse)
                        return
                    }
                    if (!board.drawn)
                        return
                    var p = at(mouse)
                    board.drawn.points.push(Math.round(p[0] * 10000) / 10000, Math.round(p[1] * 10000) / 10000)
                    canvas.requestPaint()
                }
                onReleased: {
                    if (!board.drawn)
                        return
                    var stroke = board.drawn
                    board.drawn = null
                    board.edited(Board.textOf(board.strokes.concat([stroke])))
                }
                onCanceled: { board.drawn = null; canvas.requestPaint() }
            }
        }
    }
}
