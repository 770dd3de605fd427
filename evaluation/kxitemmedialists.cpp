/*
 * Builds the three media lists of one item, each a child of the owner and so deleted with it.
 */
#include "evaluation/kxitemmedialists.h"

#include <QQmlEngine>

KxItemMediaLists KxItemMediaLists::create(QObject* owner, const QUuid& courseId)
{
    KxItemMediaLists lists;
    lists.video = new KxAVRecordModel(owner, courseId, 0);
    lists.audio = new KxAVRecordModel(owner, courseId, 1);
    lists.text = new KxTextMutidataNotesModel(owner);
    // The casts give the braced list a single element type, without which the loop could not
    // deduce it.
    for (QObject* list : { static_cast<QObject*>(lists.video), static_cast<QObject*>(lists.audio),
             static_cast<QObject*>(lists.text) })
        QQmlEngine::setObjectOwnership(list, QQmlEngine::CppOwnership);
    return lists;
}
