import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import KXQMLEnums 1.0

// The lesson page: the lesson's descriptive fields, the activity set, evaluation set and seating
// chart chosen from the three template stores (with the stores' own create, copy, edit, delete
// and default), the original PowerPoint files, and saving. Everything goes through the lesson
// list (KxCourseModel), the lesson object (KxCourseDetails) and the stores; the page adds nothing.
Page {
    id: page
    objectName: "lessonPage"

    // The lesson list behind the home page's view, with the stores and the courseware list.
    readonly property var courseModel: homePageViewModel.getCourseModel().sourceModel
    // The lesson shown: a listed one to edit, or null to create a new one when the page opens
    // (shell.showPage("lesson", { course: lesson }) or shell.showPage("lesson")).
    property var course: null
    property bool creating: false
    readonly property var activityStore: courseModel.getActivityIndicatorStoreModel()
    readonly property var evaluationStore: courseModel.getEvaluationIndicatorStoreModel()
    readonly property var seatsStore: courseModel.getSeatsTableStoreModel()
    readonly property var coursewares: courseModel.getOriginalCoursewareModel()
    // What saveCourse answered last; 1 until the first save.
    property int saveResult: 1
    // The busy indicator of the cloud calls, by its state's prefix.
    readonly property string busyState: busyIndicatorState.state
    readonly property bool busy: busyState.indexOf("kBusy") === 0

    // The signed-in teacher, whose name and school a new lesson starts with.
    readonly property var details: homePageViewModel.getUserDetailMode()

    Component.onCompleted: {
        if (!course) {
            course = courseModel.createCourse()
            creating = true
            // Most lessons are the teacher's own at their school; the fields stay editable.
            var organization = details.organize_list.findOrganize(details.currentOrganizeGuid)
            if (course.teacherName === "")
                course.teacherName = details.realName
            if (course.schoolName === "" && organization)
                course.schoolName = organization.organizeName
        } else {
            courseModel.changeCurrentCourse(course)
        }
        console.info("page lesson " + (creating ? "create" : "edit"))
    }

    // The failure texts of saveCourse's steps.
    function saveText(code) {
        switch (code) {
        case 1: return ""
        case 0: return "保存成功"
        case -1: return "保存失败: 没有课程"
        case -2: return "保存失败: 模板文件没有写入"
        case -3: return "保存失败: 环节指标没有写入"
        case -4: return "保存失败: 课件没有复制到课程里"
        case -5: return "保存失败: 配置文件没有写入"
        case -6: return "保存失败: 数据库没有写入"
        case -7: return "保存失败: 配置没有存入记录"
        }
        return "保存失败 (" + code + ")"
    }

    // The save's outcome with the file and the reason, where the failed step names one.
    function saveMessage() {
        var text = saveText(saveResult)
        if (saveResult < 0 && saveFailure !== "")
            text += " (" + saveFailure + ")"
        return text
    }
    property string saveFailure: ""

    function save() {
        saveResult = courseModel.saveCourse(course)
        saveFailure = courseModel.saveFailure()
        if (saveResult !== 0)
            return
        if (creating) {
            courseModel.addCurrentCourse()
            creating = false
        } else {
            courseModel.updateCourse(course)
        }
    }

    // One descriptive field; `history` >= 0 draws suggestions from that name history.
    component Field: ColumnLayout {
        id: field
        property string label
        property string value
        property int history: -1
        property alias input: input
        signal edited(string text)
        spacing: 2
        Label { text: field.label; font.pixelSize: 12; color: "#555555" }
        TextField {
            id: input
            objectName: field.objectName + "Input"
            Layout.preferredWidth: 220
            text: field.value
            onTextEdited: {
                field.edited(text)
                if (field.history >= 0) {
                    page.course.matchHistoryType = field.history
                    page.course.matchWord = text
                }
            }
            onActiveFocusChanged: {
                if (activeFocus && field.history >= 0)
                    page.course.matchHistoryType = field.history
            }
        }
        // The suggestions of the lesson object while this field has the focus.
        Column {
            objectName: field.objectName + "Suggestions"
            visible: input.activeFocus && field.history >= 0 && page.course.matchHistoryType === field.history
                     && page.course.matchListInHistory.length > 0
            Repeater {
                model: parent.visible ? page.course.matchListInHistory : []
                delegate: ItemDelegate {
                    objectName: "suggestion"
                    width: 220
                    height: 26
                    contentItem: PlainContent {}
                    text: modelData
                    onClicked: {
                        field.edited(modelData)
                        input.focus = false
                    }
                }
            }
        }
    }

    // The store's buttons, small enough for five in a row.
    component SmallButton: Button {
        implicitWidth: 56
        implicitHeight: 30
        padding: 2
        font.pixelSize: 12
    }

    // One template store: its list, the chosen template (shiftyItem), the default, and the store's
    // operations. `kind` names the editor below.
    component StoreSection: ColumnLayout {
        id: section
        property var store
        property string title
        property string kind
        // The template being edited (the store's new one, or a listed one) and whether it is new.
        property var editing: null
        property bool editingNew: false
        // A listed template the user clicked; the chosen one is the store's shiftyItem.
        readonly property var chosen: store.shiftyItem
        spacing: 4

        function create() {
            if (kind === "activity")
                editing = store.createIndicator()
            else if (kind === "evaluation")
                editing = store.createIndicator()
            else
                editing = store.createSeatsTable()
            editingNew = true
        }
        function finishEditing() {
            if (editingNew) {
                if (kind === "seats")
                    store.finishCreateSeatsTable()
                else
                    store.finishCreateIndicator()
            } else {
                if (kind === "seats")
                    store.saveSeatsTable(editing)
                else
                    store.saveIndicator(editing)
            }
        }
        function cancelEditing() {
            if (editingNew) {
                if (kind === "seats")
                    store.cancelCreateSeatsTable()
                else
                    store.cancelCreateIndicator()
            } else if (kind === "seats") {
                store.resetSeatsTable(editing)
            } else {
                store.reloadData()
            }
            editing = null
        }
        // A finished cloud call of this section's editor closes it.
        Connections {
            target: busyIndicatorState
            enabled: section.editing !== null && section.waiting
            function onStateChanged(state) {
                if (state.indexOf("kDone") === 0) {
                    section.waiting = false
                    if (section.kind === "seats" && section.editingNew)
                        section.store.cancelCreateSeatsTable()
                    section.editing = null
                } else if (state.indexOf("kIdle") === 0) {
                    section.waiting = false
                }
            }
        }
        property bool waiting: false

        Label { text: section.title; font.bold: true; font.pixelSize: 15 }
        Label {
            objectName: section.objectName + "Chosen"
            textFormat: Text.PlainText
            text: "已选: " + (section.chosen ? section.chosen.name : "(无)")
        }
        ListView {
            id: templateList
            objectName: section.objectName + "List"
            Layout.preferredWidth: 300
            Layout.preferredHeight: Math.min(Math.max(contentHeight, 28), 90)
            clip: true
            model: section.store
            delegate: ItemDelegate {
                objectName: "templateRow"
                width: templateList.width
                height: 28
                highlighted: storeItem === section.chosen
                font.bold: highlighted
                contentItem: PlainContent {}
                text: (storeItem.isDefault ? "★ " : "") + storeItem.name
                onClicked: {
                    section.store.shiftyItem = storeItem
                    section.store.shiftyIndex = index
                }
            }
        }
        Flow {
            Layout.preferredWidth: 300
            spacing: 4
            SmallButton {
                objectName: section.objectName + "Create"
                text: "新建"
                enabled: section.editing === null && !page.busy
                onClicked: section.create()
            }
            SmallButton {
                objectName: section.objectName + "Copy"
                text: "复制"
                enabled: section.chosen !== null && section.editing === null && !page.busy
                onClicked: {
                    if (section.kind === "seats")
                        section.store.saveAsSeatsTable(section.chosen)
                    else
                        section.store.saveAsIndicator(section.chosen)
                }
            }
            SmallButton {
                objectName: section.objectName + "Edit"
                text: "编辑"
                enabled: section.chosen !== null && section.editing === null && !page.busy
                onClicked: {
                    section.editing = section.chosen
                    section.editingNew = false
                }
            }
            SmallButton {
                objectName: section.objectName + "Delete"
                text: "删除"
                enabled: section.chosen !== null && section.editing === null && !page.busy
                onClicked: section.store.remove(section.chosen)
            }
            SmallButton {
                objectName: section.objectName + "Default"
                text: section.chosen && section.chosen.isDefault ? "取消默认" : "设为默认"
                enabled: section.chosen !== null && section.editing === null && !page.busy
                onClicked: section.store.changeDefault(section.chosen)
            }
        }

        // The editor of the template being edited.
        Frame {
            objectName: section.objectName + "Editor"
            visible: section.editing !== null
            Layout.preferredWidth: 300
            ColumnLayout {
                width: parent.width
                spacing: 4
                Label { text: "模板名称" }
                TextField {
                    objectName: section.objectName + "Name"
                    Layout.fillWidth: true
                    placeholderText: "模板名称"
                    text: section.editing ? section.editing.name : ""
                    onTextEdited: section.editing.name = text
                }
                Loader {
                    Layout.fillWidth: true
                    active: section.editing !== null
                    sourceComponent: section.kind === "activity" ? activityEditor
                                   : section.kind === "evaluation" ? evaluationEditor : seatsEditor
                    // Read by the loaded editor through its parent.
                    property var tmpl: section.editing
                    property string prefix: section.objectName
                }
                RowLayout {
                    Button {
                        objectName: section.objectName + "Save"
                        text: "保存模板"
                        enabled: !page.busy
                        onClicked: {
                            section.waiting = true
                            section.finishEditing()
                        }
                    }
                    Button {
                        objectName: section.objectName + "Cancel"
                        text: "取消"
                        enabled: !page.busy
                        onClicked: section.cancelEditing()
                    }
                }
            }
        }
    }

    // An activity set: its first-level activities, each with a name and who acts.
    Component {
        id: activityEditor
        ColumnLayout {
            readonly property var tmpl: parent ? parent.tmpl : null
            readonly property string prefix: parent ? parent.prefix : ""
            spacing: 2
            Repeater {
                objectName: prefix + "Items"
                model: tmpl ? tmpl.firstClassIndicatorSuit : []
                // The name and who acts, on two lines: side by side they are wider than the frame.
                delegate: ColumnLayout {
                    id: actRow
                    objectName: "activityItem"
                    readonly property var activityItem: modelData
                    readonly property int itemIndex: index
                    Layout.fillWidth: true
                    spacing: 0
                    RowLayout {
                        Layout.fillWidth: true
                        Label { text: "活动 " + (actRow.itemIndex + 1) }
                        TextField {
                            objectName: "itemName"
                            Layout.fillWidth: true
                            placeholderText: "活动名称"
                            text: actRow.activityItem.name
                            onTextEdited: actRow.activityItem.name = text
                        }
                        ToolButton {
                            objectName: "itemRemove"
                            text: "✕"
                            ToolTip.visible: hovered
                            ToolTip.text: "删除这项活动"
                            onClicked: tmpl.remove(actRow.itemIndex)
                        }
                    }
                    // Who acts: 0 students, 1 the teacher, 2 teacher and students.
                    RowLayout {
                        spacing: 0
                        Label { text: "谁来做:"; leftPadding: 4 }
                        Repeater {
                            model: ["学生", "教师", "师生"]
                            delegate: RadioButton {
                                objectName: ["roleStudent", "roleTeacher", "roleBoth"][index]
                                text: modelData
                                checked: actRow.activityItem.type === index
                                onClicked: actRow.activityItem.type = index
                            }
                        }
                    }
                }
            }
            Button {
                objectName: prefix + "AddItem"
                text: "添加活动"
                onClicked: tmpl.add()
            }
        }
    }

    // An evaluation set: first-level criteria, each with scored second-level criteria.
    Component {
        id: evaluationEditor
        ColumnLayout {
            readonly property var tmpl: parent ? parent.tmpl : null
            readonly property string prefix: parent ? parent.prefix : ""
            spacing: 2
            Repeater {
                objectName: prefix + "Items"
                model: tmpl ? tmpl.firstLevelIndicatorModel : null
                delegate: ColumnLayout {
                    objectName: "criterion"
                    readonly property var criterion: firstLevelIndicatorItem
                    Layout.fillWidth: true
                    RowLayout {
                        Layout.fillWidth: true
                        Label { text: "一级指标" }
                        TextField {
                            objectName: "criterionName"
                            Layout.fillWidth: true
                            placeholderText: "一级指标"
                            text: criterion.name
                            onTextEdited: criterion.name = text
                        }
                        ToolButton {
                            objectName: "criterionRemove"
                            text: "✕"
                            onClicked: tmpl.firstLevelIndicatorModel.remove(index)
                        }
                    }
                    // Each second-level criterion: its name, then its points on a line of their own.
                    Repeater {
                        model: criterion.secondLevelIndicatorModel
                        delegate: GridLayout {
                            objectName: "subCriterion"
                            readonly property var sub: secondLevelIndicatorItem
                            readonly property int subIndex: index
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            columns: 3
                            rowSpacing: 0
                            Label { text: "二级指标" }
                            TextField {
                                objectName: "subCriterionName"
                                Layout.fillWidth: true
                                placeholderText: "二级指标"
                                text: sub.name
                                onTextEdited: sub.name = text
                            }
                            ToolButton {
                                objectName: "subCriterionRemove"
                                text: "✕"
                                ToolTip.visible: hovered
                                ToolTip.text: "删除这项二级指标"
                                onClicked: criterion.secondLevelIndicatorModel.remove(subIndex)
                            }
                            Label { text: "分值" }
                            SpinBox {
                                objectName: "subCriterionScore"
                                from: 0
                                to: 100
                                editable: true
                                value: sub.score
                                onValueModified: sub.score = value
                            }
                        }
                    }
                    Button {
                        objectName: "addSubCriterion"
                        text: "添加二级指标"
                        onClicked: criterion.secondLevelIndicatorModel.add()
                    }
                }
            }
            Button {
                objectName: prefix + "AddItem"
                text: "添加一级指标"
                onClicked: tmpl.firstLevelIndicatorModel.add()
            }
        }
    }

    // A seating chart: eight seats a row; a click makes a seat blank or not; the selected seat
    // takes a student's name; the lectern stands left, in the centre or right.
    Component {
        id: seatsEditor
        ColumnLayout {
            readonly property var tmpl: parent ? parent.tmpl : null
            readonly property string prefix: parent ? parent.prefix : ""
            id: seatsEdit
            spacing: 4
            property int selected: -1
            readonly property var chart: tmpl ? tmpl.seatsTableModel : null
            RowLayout {
                Label { text: "讲台:" }
                Repeater {
                    model: ["左", "中", "右"]
                    delegate: RadioButton {
                        objectName: ["lecternLeft", "lecternCenter", "lecternRight"][index]
                        text: modelData
                        checked: seatsEdit.chart && seatsEdit.chart.lecternPos === index
                        onClicked: seatsEdit.chart.lecternPos = index
                    }
                }
            }
            Grid {
                objectName: prefix + "Seats"
                columns: 8
                spacing: 2
                Repeater {
                    id: seatRepeater
                    model: seatsEdit.chart
                    delegate: Rectangle {
                        objectName: "seat"
                        readonly property string seatName: name
                        readonly property bool blank: isBlank
                        width: 32
                        height: 18
                        color: isBlank ? "#eeeeee" : (index === seatsEdit.selected ? "#f0c36d" : "#9cc3e6")
                        border.color: "#8899aa"
                        // The student's name; a seat nobody is named for stays plain (its number is
                        // given when the chart is saved, and means nothing to the teacher here).
                        Text {
                            objectName: "seatLabel"
                            anchors.centerIn: parent
                            width: parent.width - 2
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            font.pixelSize: 10
                            textFormat: Text.PlainText
                            text: isBlank ? "" : name
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                if (isBlank) {
                                    seatsEdit.chart.setIsBlank(index, false)
                                    seatsEdit.selected = index
                                } else if (seatsEdit.selected === index) {
                                    seatsEdit.chart.setIsBlank(index, true)
                                    seatsEdit.selected = -1
                                } else {
                                    seatsEdit.selected = index
                                }
                            }
                        }
                    }
                }
            }
            // The name box shows the selected seat's own name, to be changed in place.
            onSelectedChanged: studentName.text = selected >= 0 ? chart.get(selected).name : ""
            RowLayout {
                Button {
                    objectName: prefix + "FillRow"
                    text: "填满本行"
                    enabled: seatsEdit.selected >= 0
                    // Every seat of the selected seat's row, not only those left of it.
                    onClicked: seatsEdit.chart.setSeats(Math.min(Math.floor(seatsEdit.selected / 8) * 8 + 7,
                                                                seatRepeater.count - 1))
                }
                Label { text: "学生姓名" }
                TextField {
                    id: studentName
                    objectName: prefix + "StudentName"
                    Layout.preferredWidth: 90
                    placeholderText: seatsEdit.selected >= 0 ? "未命名" : "先选座位"
                    enabled: seatsEdit.selected >= 0
                    onTextEdited: seatsEdit.chart.setStudentName(seatsEdit.selected, text)
                }
            }
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "lessonBack"
                text: "‹ 返回"
                onClicked: {
                    if (page.creating)
                        page.courseModel.cancelCreateCourse()
                    shell.showPage("home")
                }
            }
            Label {
                Layout.fillWidth: true
                text: page.creating ? "新建课程" : "编辑课程"
                font.pixelSize: 18
            }
            Label {
                objectName: "completeness"
                text: page.course && page.course.isComplete ? "信息完整" : "信息未填完整"
                color: page.course && page.course.isComplete ? "#2e7d32" : "#b03030"
            }
            Button {
                objectName: "saveLesson"
                text: "保存"
                enabled: !page.busy
                onClicked: page.save()
            }
            Button {
                objectName: "evaluateLesson"
                text: "评课"
                enabled: page.saveResult === 0 || !page.creating
                onClicked: shell.showPage("evaluation", { course: page.course })
            }
        }
    }

    // The save's outcome; the cloud calls of the stores show in the window's bar.
    footer: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            Label {
                objectName: "lessonStatus"
                Layout.fillWidth: true
                text: page.saveMessage()
                color: page.saveResult < 0 ? "#b03030" : "#2e7d32"
                wrapMode: Text.Wrap
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        TabBar {
            id: tabs
            objectName: "lessonTabs"
            Layout.fillWidth: true
            TabButton { objectName: "tabFields"; text: "课程信息" }
            TabButton { objectName: "tabTemplates"; text: "指标与座次表" }
            TabButton { objectName: "tabCoursewares"; text: "课件" }
        }
        StackLayout {
            currentIndex: tabs.currentIndex
            Layout.fillWidth: true
            Layout.fillHeight: true
            Item {
            GroupBox {
                title: "课程信息"
                x: 8
                y: 8
                GridLayout {
                    columns: 3
                    columnSpacing: 16
                    Field {
                        objectName: "courseName"; label: "课程名称 *"
                        value: page.course ? page.course.courseName : ""
                        onEdited: page.course.courseName = text
                    }
                    Field {
                        objectName: "teacherName"; label: "授课教师 *"; history: KXHistoryType.TeacherHistory
                        value: page.course ? page.course.teacherName : ""
                        onEdited: page.course.teacherName = text
                    }
                    Field {
                        objectName: "schoolName"; label: "学校 *"; history: KXHistoryType.SchoolHistory
                        value: page.course ? page.course.schoolName : ""
                        onEdited: page.course.schoolName = text
                    }
                    Field {
                        objectName: "className"; label: "班级 *"; history: KXHistoryType.ClassHistory
                        value: page.course ? page.course.className : ""
                        onEdited: page.course.className = text
                    }
                    Field {
                        objectName: "gradeSection"; label: "学段 *"
                        value: page.course ? page.course.gradeSection : ""
                        onEdited: page.course.gradeSection = text
                    }
                    Field {
                        objectName: "subject"; label: "学科 *"
                        value: page.course ? page.course.subject : ""
                        onEdited: page.course.subject = text
                    }
                    Field {
                        objectName: "lessonType"; label: "课型 *"
                        value: page.course ? page.course.lessonType : ""
                        onEdited: page.course.lessonType = text
                    }
                    ColumnLayout {
                        spacing: 2
                        Label { text: "上课时间"; font.pixelSize: 12; color: "#555555" }
                        Label {
                            objectName: "courseDatetime"
                            text: page.course ? Qt.formatDateTime(page.course.courseDatetime, "yyyy-MM-dd HH:mm") : ""
                        }
                    }
                    Field {
                        objectName: "remark"; label: "备注"
                        value: page.course ? page.course.remark : ""
                        onEdited: page.course.remark = text
                    }
                }
            }

            }
            ScrollView {
                clip: true
                leftPadding: 8
                topPadding: 8
            RowLayout {
                spacing: 16
                StoreSection {
                    objectName: "activityTemplates"
                    Layout.alignment: Qt.AlignTop
                    store: page.activityStore
                    title: "活动指标"
                    kind: "activity"
                }
                StoreSection {
                    objectName: "evaluationTemplates"
                    Layout.alignment: Qt.AlignTop
                    store: page.evaluationStore
                    title: "评价指标"
                    kind: "evaluation"
                }
                StoreSection {
                    objectName: "seatsTemplates"
                    Layout.alignment: Qt.AlignTop
                    store: page.seatsStore
                    title: "座次表"
                    kind: "seats"
                }
            }

            }
            Item {
            GroupBox {
                title: "原始课件 (PowerPoint)"
                x: 8
                y: 8
                ColumnLayout {
                    Repeater {
                        objectName: "coursewareList"
                        model: page.coursewares
                        delegate: RowLayout {
                            objectName: "courseware"
                            visible: viewModelItem.type === 2
                            Label { textFormat: Text.PlainText; text: viewModelItem.name; Layout.preferredWidth: 260 }
                            ToolButton {
                                objectName: "coursewareRemove"
                                text: "移除"
                                onClicked: page.coursewares.remove(index)
                            }
                        }
                    }
                    Button {
                        objectName: "choosePpt"
                        text: "添加课件…"
                        onClicked: pptChooser.openHere()
                    }
                    Label {
                        text: "课件在评课开始时转换成图片。"
                        color: "#777777"
                        font.pixelSize: 12
                    }
                }
            }
            }
        }
    }

    // Choosing a deck: the folders and the PowerPoint files (.ppt, .pptx) of a folder, a name to
    // type or pick, and the list's refusal (missing, unreadable, no presentation, there already)
    // naming the file. The courseware list reads the folder and adds the deck.
    Popup {
        id: pptChooser
        objectName: "pptChooser"
        modal: true
        anchors.centerIn: parent
        width: Math.min(page.width - 40, 680)
        height: Math.min(page.height - 40, 520)
        closePolicy: Popup.CloseOnEscape

        function openHere() {
            addResult.text = ""
            pptFileName.text = ""
            if (String(folder) === "")
                folder = page.coursewares.startFolder()
            else
                entries.model = page.coursewares.presentationsIn(folder)
            open()
            pptFileName.forceActiveFocus()
        }
        // The folder shown; the chooser opens again where it was left. Its list is read when the
        // folder is shown.
        property url folder
        onFolderChanged: entries.model = page.coursewares.presentationsIn(folder)
        readonly property string parentFolder: {
            var path = localPath(folder)
            var cut = path.lastIndexOf("/")
            return cut > 0 ? path.substring(0, cut) : (path.length > 1 ? "/" : "")
        }
        // A folder typed or picked.
        function go(folder) {
            var text = String(folder)
            var before = String(pptChooser.folder)
            pptChooser.folder = text.indexOf("file:") === 0 ? text : "file://" + text
            // The same folder again is read again.
            if (String(pptChooser.folder) === before)
                entries.model = page.coursewares.presentationsIn(pptChooser.folder)
        }
        function localPath(url) {
            return decodeURIComponent(String(url).replace(/^file:\/\//, ""))
        }
        function choose() {
            var name = pptFileName.text
            var path = name.charAt(0) === "/" ? name : localPath(pptChooser.folder) + "/" + name
            var shown = path.substring(path.lastIndexOf("/") + 1)
            var url = "file://" + path.split("/").map(encodeURIComponent).join("/")
            switch (page.coursewares.addChosen(url)) {
            case 0:
                addResult.text = ""
                close()
                return
            case -1: addResult.text = "已有同名课件: " + shown; break
            case -2: addResult.text = "没有这个文件: " + shown; break
            case -3: addResult.text = "文件不能读取 (没有读取权限或已损坏): " + shown; break
            default: addResult.text = "不是 PowerPoint 课件 (.ppt, .pptx): " + shown
            }
        }


        ColumnLayout {
            anchors.fill: parent
            spacing: 6
            Label { text: "选择 PowerPoint 课件 (.ppt, .pptx)"; font.pixelSize: 16; color: "#1f3a5f" }
            RowLayout {
                Layout.fillWidth: true
                Label { text: "位置" }
                TextField {
                    objectName: "pptFolder"
                    Layout.fillWidth: true
                    text: pptChooser.localPath(pptChooser.folder)
                    onAccepted: pptChooser.go(text)
                }
                Button {
                    objectName: "pptFolderUp"
                    text: "上一级"
                    enabled: pptChooser.parentFolder !== ""
                    onClicked: pptChooser.go(pptChooser.parentFolder)
                }
            }
            ListView {
                id: entries
                objectName: "pptEntries"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                ScrollBar.vertical: ScrollBar {}
                // File and folder names are drawn as they are (a name may hold markup).
                delegate: ItemDelegate {
                    objectName: "pptEntry"
                    width: entries.width
                    height: 30
                    contentItem: PlainContent {}
                    // A folder as the file system writes it, with its slash.
                    text: modelData.name + (modelData.isFolder ? "/" : "")
                    highlighted: !modelData.isFolder && modelData.name === pptFileName.text
                    onClicked: {
                        if (modelData.isFolder)
                            pptChooser.go(modelData.url)
                        else
                            pptFileName.text = modelData.name
                    }
                    onDoubleClicked: if (!modelData.isFolder) pptChooser.choose()
                }
                Label {
                    anchors.centerIn: parent
                    visible: entries.count === 0
                    text: "这个文件夹里没有 PowerPoint 课件"
                    color: "#777777"
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label { text: "文件名" }
                TextField {
                    id: pptFileName
                    objectName: "pptFileName"
                    Layout.fillWidth: true
                    placeholderText: "从上面选, 或输入文件名"
                    onAccepted: if (text !== "") pptChooser.choose()
                }
            }
            Label {
                id: addResult
                objectName: "addPptResult"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: "#b03030"
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button {
                    objectName: "addPpt"
                    text: "添加"
                    highlighted: true
                    enabled: pptFileName.text !== ""
                    onClicked: pptChooser.choose()
                }
                Button {
                    objectName: "pptCancel"
                    text: "取消"
                    onClicked: pptChooser.close()
                }
            }
        }
    }
}
