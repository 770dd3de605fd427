#pragma once

#include <QAbstractListModel>
#include <QJsonDocument>
#include <QUuid>

class KXEvaluationAttribute;

// The live model of one evaluation of one lesson: the marks and segments of its time line (one
// row per record, role 257 "record"), the lesson time in seconds and the lesson's descriptive
// fields. The lesson object makes a new one for every evaluation or preview, owns it and
// publishes it as "evaluationModel". GUI thread only.
class KXEvaluationModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QUuid courseId READ courseId WRITE setCourseId NOTIFY courseIdChanged)
    Q_PROPERTY(KXEvaluationAttribute* evaluationAttribute READ evaluationAttribute CONSTANT)
    Q_PROPERTY(int tickCount READ tickCount WRITE setTickCount NOTIFY tickCountChanged)
    Q_PROPERTY(int creatorId READ creatorId WRITE setCreatorId NOTIFY creatorIdChanged)
public:
    // The model of the lesson courseId; creatorId is the lesson's creator, handed to the lesson
    // fields (the model's own creatorId property starts at -1).
    KXEvaluationModel(QUuid courseId, int creatorId);
    ~KXEvaluationModel() override;

    // The QML types and metatypes of the evaluation, the lesson fields' type among them.
    static void registerTypes();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QUuid courseId() const { return m_courseId; }
    KXEvaluationAttribute* evaluationAttribute() const { return m_evaluationAttribute; }
    int tickCount() const { return m_tickCount; }
    int creatorId() const { return m_creatorId; }

    // Fills the model from a parsed record file; a document that is not an object leaves the
    // model empty (one log line).
    void FromRecord(QJsonDocument document);
    // Refreshes every record's media flag from its board data and clips.
    Q_INVOKABLE void checkRecordMutiData();

public slots:
    // Stores and emits on every call.
    void setCourseId(QUuid course_id);
    void setTickCount(int tickCount);
    void setCreatorId(int creator_id);

signals:
    void tickCountChanged(int tickCount);
    void courseIdChanged(QUuid courseId);
    void creatorIdChanged(int creatorId);

private:
    QUuid m_courseId;
    int m_tickCount = 0;
    int m_creatorId = -1;
    KXEvaluationAttribute* m_evaluationAttribute = nullptr; // child
};
