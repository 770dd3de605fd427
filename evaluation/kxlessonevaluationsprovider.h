#pragma once

#include "lessons/kxlessonevaluations.h"

// The evaluation library's side of what a lesson needs of its evaluations: evaluation models,
// the running record's check and the finished record's archive. The program makes one at start
// (and so does a test that opens evaluations): it is the installed one from its construction to
// its end. One at a time; GUI thread.
class KxLessonEvaluationsProvider : public KxLessonEvaluations {
public:
    KxLessonEvaluationsProvider();
    ~KxLessonEvaluationsProvider() override;
    KxLessonEvaluationsProvider(const KxLessonEvaluationsProvider&) = delete;
    KxLessonEvaluationsProvider& operator=(const KxLessonEvaluationsProvider&) = delete;

    QObject* evaluate(const QUuid& lessonId, int creatorId, QObject* context,
        std::function<void()> onRecordChanged) override;
    QObject* preview(const QUuid& lessonId, int creatorId, const QJsonDocument& record, QObject* context,
        std::function<void()> onRecordChanged) override;
    void recordDownloaded(QObject* preview) override;
    bool interrupted(const QUuid& lessonId) override;
    KxLessonArchives::ZipResult zipFinishedRecord(
        const QString& recordDir, const QString& archive, const char* tag) const override;
};
