import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The lesson's activity set, evaluation set and seating chart, each chosen from its template store
// with the store's own create, copy, edit, delete and default.
ScrollView {
    id: templates
    // The three stores of the lesson list.
    property var activityStore
    property var evaluationStore
    property var seatsStore
    // While a cloud call runs, nothing else starts.
    property bool busy: false
    clip: true
    leftPadding: 8
    topPadding: 8
    RowLayout {
        spacing: 16
        StoreSection {
            objectName: "activityTemplates"
            Layout.alignment: Qt.AlignTop
            store: templates.activityStore
            busy: templates.busy
            title: "活动指标"
            kind: "activity"
        }
        StoreSection {
            objectName: "evaluationTemplates"
            Layout.alignment: Qt.AlignTop
            store: templates.evaluationStore
            busy: templates.busy
            title: "评价指标"
            kind: "evaluation"
        }
        StoreSection {
            objectName: "seatsTemplates"
            Layout.alignment: Qt.AlignTop
            store: templates.seatsStore
            busy: templates.busy
            title: "座次表"
            kind: "seats"
        }
    }
}
