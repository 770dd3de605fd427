#pragma once

#include <QObject>
#include <QUuid>

// Serves QML when the user inserts a picture: picks a picture file, names a picture to save and
// says where pictures belong: the lesson's "image/" folder during an evaluation, the temporary
// picture folder when no lesson is open (a null lesson id). Writes no file itself.
class KxImageMode : public QObject {
    Q_OBJECT
public:
    KxImageMode(QObject* parent, const QUuid& courseId);

    // The metatype "KxImageMode*".
    static void registerTypes();

    // The chosen picture, or an empty text when the user cancels.
    Q_INVOKABLE QString getLocalImageSourcePath();
    // A new "{id}.jpg" on every call.
    Q_INVOKABLE QString getSaveImageName();
    // The folder for pictures, made when missing; ends with "/".
    Q_INVOKABLE QString getSaveImageSourceDir();

private:
    QUuid m_courseId;
};
