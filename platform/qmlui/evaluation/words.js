.pragma library

// The evaluation panels' ways of writing what the models hold, one place for each.

// A second of the lesson as minutes and seconds ("07:38"). The models' long results reach QML as
// wrapped numbers: Number() first.
function timeText(seconds) {
    var total = Math.max(0, Math.floor(Number(seconds)))
    var m = Math.floor(total / 60)
    var s = total % 60
    return (m < 10 ? "0" : "") + m + ":" + (s < 10 ? "0" : "") + s
}

// The numbers that stand for more than one seat, or for the teacher, in seat tracks and the seat
// statistics, named as the report names them.
var specialActors = { "-10": "全班", "-9": "小组", "-8": "教师" }

// Who took part, as the report writes it: "全班", "小组", "教师", else "12号" with the seating
// chart's name ("12号 张三").
function actorName(number, name) {
    var key = String(number)
    if (specialActors.hasOwnProperty(key))
        return specialActors[key]
    return key + "号" + (name ? " " + name : "")
}

// One colour per activity type, by its place in the activity set.
var typeColours = ["#e57373", "#64b5f6", "#81c784", "#ffb74d", "#ba68c8", "#4db6ac", "#f06292", "#a1887f"]
function typeColour(index) {
    return typeColours[index % typeColours.length]
}

// One end of a mark's seat track by its point type (KXSeatsTrackPointType: 1 the class, 2 a
// group, 3 the teacher, 4 a student, with the seat's number and the seating chart's name).
function trackPointName(kind, number, name) {
    switch (kind) {
    case 1: return specialActors["-10"]
    case 2: return specialActors["-9"]
    case 3: return specialActors["-8"]
    case 4: return actorName(number, name)
    }
    return "无"
}
