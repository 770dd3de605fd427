#include "evaluation/kxboardvalues.h"

#include "evaluation/kxtextmutidatanotesmodel.h"

#include <QJsonDocument>

KxBoardValues KxBoardValues::of(const QString& board, const KxAVRecordModel* video,
    const KxAVRecordModel* audio, const KxTextMutidataNotesModel* text)
{
    KxBoardValues values;
    values.board = board;
    values.hasVideo = video != nullptr;
    values.hasAudio = audio != nullptr;
    values.hasText = text != nullptr;
    if (video)
        values.video = video->clips();
    if (audio)
        values.audio = audio->clips();
    if (text)
        values.text = text->values();
    return values;
}

QJsonObject KxBoardValues::document() const
{
    QJsonObject file;
    file.insert(QStringLiteral("noteData"), board);
    if (hasVideo)
        file.insert(QStringLiteral("videoData"), KxAVRecordModel::toJson(video));
    if (hasAudio)
        file.insert(QStringLiteral("audioData"), KxAVRecordModel::toJson(audio));
    if (hasText)
        file.insert(QStringLiteral("textData"), KxTextMutidataNotesModel::toJson(text));
    return file;
}

QByteArray KxBoardValues::content() const
{
    return QJsonDocument(document()).toJson(QJsonDocument::Compact);
}
