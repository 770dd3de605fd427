import QtQuick 2.15
import QtQuick.Controls 2.15

// One end of a mark's seat track: the prompt (none), the whole class, a group or the teacher, and
// "学生" once a seat of the seat map was chosen. It shows the value it is given, also after the
// teacher chose: the choice goes to the track (chosen), whose value comes back as `kind`.
ComboBox {
    id: chooser
    property string prompt: ""
    // The track point type shown (KXSeatsTrackPointType: 0 none, 1 class, 2 group, 3 teacher,
    // 4 student).
    property int kind: 0
    signal chosen(int choice)
    model: [prompt, "全班", "小组", "教师", "学生"]
    currentIndex: kind
    delegate: ItemDelegate {
        objectName: "trackChoice"
        width: chooser.width
        text: modelData
        highlighted: chooser.highlightedIndex === index
    }
    // A seat is chosen on the seat map; here only the class, a group or the teacher.
    onActivated: {
        if (index >= 1 && index <= 3)
            chosen(index)
        currentIndex = Qt.binding(function() { return chooser.kind })
    }
}
