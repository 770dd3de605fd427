.pragma library

// The board text of an item (a mark, a courseware page, the overall evaluation): what a teacher
// drew on its board, as the models keep it (a JSON text they store without looking into it):
//   {"strokes":[{"colour":"#d32f2f","width":0.006,"points":[x0,y0,x1,y1,...]}, ...]}
// Points and width are fractions of the board's width and height (width: of its width), so that
// a drawing shows the same on a board of any size, and in the report. No strokes: "".

// What a board draws at most, so that a crafted record cannot hang the page or exhaust its
// memory: a text longer than maxText is not read at all, and of the strokes only the first
// maxStrokes, with maxPoints points in all (the last stroke drawn cut there), are drawn. A
// teacher's busy board stays far below: a stroke of a few seconds has a few hundred points.
var maxText = 1048576
var maxStrokes = 2000
var maxPoints = 50000

// Why the board text cannot be read as a board: "" when it can (no text, or an object whose
// strokes are an array of strokes with points), "tooLong" past maxText, "unreadable" for a cut
// text, another form (an older board, a picture list) or strokes of another shape. A board that
// cannot be read keeps its text: it takes no stroke, which would write that stroke in its place.
function refusal(text) {
    if (!text)
        return ""
    if (text.length > maxText)
        return "tooLong"
    var board
    try {
        board = JSON.parse(text)
    } catch (e) {
        return "unreadable"
    }
    if (!board || typeof board !== "object" || Array.isArray(board) || !Array.isArray(board.strokes))
        return "unreadable"
    for (var i = 0; i < board.strokes.length; ++i) {
        var s = board.strokes[i]
        if (!s || typeof s !== "object" || !Array.isArray(s.points) || s.points.length < 2)
            return "unreadable"
    }
    return ""
}

// Whether the text can be read as a board.
function readable(text) {
    return refusal(text) === ""
}

// The strokes of a readable board text; none for any other.
function strokesOf(text) {
    return text && readable(text) ? JSON.parse(text).strokes : []
}

function textOf(strokes) {
    return strokes.length === 0 ? "" : JSON.stringify({ strokes: strokes })
}

// The strokes as far as a board draws them (see maxStrokes and maxPoints); the same array when
// all of them are drawn.
function drawable(strokes) {
    var points = 0
    for (var i = 0; i < strokes.length; ++i) {
        var n = Math.floor(strokes[i].points.length / 2)
        if (i >= maxStrokes || points + n > maxPoints) {
            var kept = strokes.slice(0, Math.min(i, maxStrokes))
            var room = maxPoints - points
            if (i < maxStrokes && room > 0) {
                var cut = strokes[i]
                kept.push({ colour: cut.colour, width: cut.width, points: cut.points.slice(0, 2 * room) })
            }
            return kept
        }
        points += n
    }
    return strokes
}

// The points of the strokes, all counted.
function pointsOf(strokes) {
    var points = 0
    for (var i = 0; i < strokes.length; ++i)
        points += Math.floor(strokes[i].points.length / 2)
    return points
}

// Draws the strokes on a canvas context of that size.
function paint(ctx, strokes, width, height) {
    ctx.lineCap = "round"
    ctx.lineJoin = "round"
    for (var i = 0; i < strokes.length; ++i) {
        var s = strokes[i]
        var p = s.points
        ctx.strokeStyle = s.colour || "#212121"
        ctx.lineWidth = Math.max(1, (s.width || 0.006) * width)
        ctx.beginPath()
        ctx.moveTo(p[0] * width, p[1] * height)
        if (p.length === 2)
            ctx.lineTo(p[0] * width + 0.1, p[1] * height)
        for (var j = 2; j + 1 < p.length; j += 2)
            ctx.lineTo(p[j] * width, p[j + 1] * height)
        ctx.stroke()
    }
}

// The strokes left once the eraser passed (x, y), all in fractions: a stroke with a point within
// `radius` goes whole.
function erased(strokes, x, y, radius) {
    return strokes.filter(function(s) {
        for (var j = 0; j + 1 < s.points.length; j += 2) {
            var dx = s.points[j] - x
            var dy = s.points[j + 1] - y
            if (dx * dx + dy * dy <= radius * radius)
                return false
        }
        return true
    })
}
