.pragma library

// The board text of an item (a mark, a courseware page, the overall evaluation): what a teacher
// drew on its board, as the models keep it (a JSON text they store without looking into it):
//   {"strokes":[{"colour":"#d32f2f","width":0.006,"points":[x0,y0,x1,y1,...]}, ...]}
// Points and width are fractions of the board's width and height (width: of its width), so that
// a drawing shows the same on a board of any size, and in the report. No strokes: "".

function strokesOf(text) {
    if (!text)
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
