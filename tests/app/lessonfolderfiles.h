#pragma once

#include "core/kxdirhelper.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <QUuid>

// The files of a lesson's material and record folders on this machine (the signed-in account's
// lesson folder), by their path below the lesson folder: what a copy of the lesson must hold byte
// for byte.
inline QMap<QString, QByteArray> lessonFolderFiles(const QUuid& id)
{
    QMap<QString, QByteArray> files;
    const QString root = KxDirHelper::courseDir(id);
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size());
        QFile file(path);
        if ((relative.startsWith("material/") || relative.startsWith("record/"))
            && file.open(QIODevice::ReadOnly))
            files.insert(relative, file.readAll());
    }
    return files;
}
