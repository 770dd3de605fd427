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

// Whether the text is short enough to be read.
function readable(text) {
    return !text || text.length <= maxText
}

function strokesOf(text) {
    if (!text || !readable(text))
        return []
    try {
        var board = JSON.parse(text)
        var strokes = board && Array.isArray(board.strokes) ? board.strokes : []
        return strokes.filter(function(s) { return s && Array.isArray(s.points) && s.points.length >= 2 })
    } catch (e) {
        return []
    }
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
