/*
 * Turns an item's board text and lists into the JSON object of its board data file and back. of()
 * copies the models into plain values, document() and content() work from those copies alone, and
 * read() hands a parsed object to the models. The key functions serve both directions, so a
 * changed key would leave existing files unreadable under it.
 */
#include "evaluation/kxboardvalues.h"

#include "evaluation/kxtextmutidatanotesmodel.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// The keys of a board data file.
QString boardKey()
{
    return QStringLiteral("noteData");
}
QString clipsKey(bool audio)
{
    return audio ? QStringLiteral("audioData") : QStringLiteral("videoData");
}
QString textKey()
{
    return QStringLiteral("textData");
}
} // namespace

KxBoardValues KxBoardValues::of(const QString& board, const KxAVRecordModel* video,
    const KxAVRecordModel* audio, const KxTextMutidataNotesModel* text)
{
    KxBoardValues values;
    values.board = board;
    // The flags tell a null list from an empty one: null leaves the key out, while an empty list
    // is written as [].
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
    file.insert(boardKey(), board);
    if (hasVideo)
        file.insert(clipsKey(false), KxAVRecordModel::toJson(video));
    if (hasAudio)
        file.insert(clipsKey(true), KxAVRecordModel::toJson(audio));
    if (hasText)
        file.insert(textKey(), KxTextMutidataNotesModel::toJson(text));
    return file;
}

QByteArray KxBoardValues::content() const
{
    // QJsonObject keeps its keys sorted, so equal values give equal bytes and contents can be
    // compared.
    return QJsonDocument(document()).toJson(QJsonDocument::Compact);
}

void KxBoardValues::read(const QJsonObject& document, QString* board, KxAVRecordModel* video,
    KxAVRecordModel* audio, KxTextMutidataNotesModel* text)
{
    if (board)
        *board = document.value(boardKey()).toString();
    // A missing key reads as an empty array, which empties that list.
    const auto array = [&document](const QString& key) { return QJsonValue(document.value(key).toArray()); };
    // The array wrapper matters: KxAVRecordModel::FromJson ignores anything but an array, so an
    // undefined value would leave the old clips in place.
    if (video)
        video->FromJson(array(clipsKey(false)));
    if (audio)
        audio->FromJson(array(clipsKey(true)));
    if (text)
        text->FromJson(array(textKey()));
}

QStringList KxBoardValues::clipNames(const QJsonObject& document, bool audio)
{
    QStringList names;
    // An element without a "url" text adds an empty string, so names and array elements stay in
    // step.
    for (const QJsonValue& clip : document.value(clipsKey(audio)).toArray())
        names.append(clip.toObject().value(QStringLiteral("url")).toString());
    return names;
}
