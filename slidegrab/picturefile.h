#pragma once

#include <QByteArray>
#include <QString>

// Writes a slide picture into the pictures folder whole or not at all, and never through a link.
//
// The bytes go to a new file of a random name beside the picture (made with O_EXCL and O_NOFOLLOW,
// so that nothing planted under that name is opened) and then take the picture's name by rename(),
// which replaces whatever stood at the name, a symbolic link included, and never follows it: a link
// planted at the picture's name is replaced by the picture, and the file it points to is untouched.
// No write syncs on its own: the caller syncs once when every picture of a deck is in place (see
// syncFolder), so that one conversion costs one sync and not one per slide.
class PictureFile {
public:
    PictureFile() = delete;

    // Writes `bytes` as `folder`/`name`. False, with the system's reason in *error, when the file
    // cannot be made, written whole or renamed (a folder at the name, say); what stood at the name
    // stays then, and the new file is removed.
    static bool save(const QString& folder, const QString& name, const QByteArray& bytes, QString* error);

    // Brings what was written into the folder to the disk: data and names, with one syncfs() of the
    // folder's file system. False, with the reason, when the system reports a write error.
    static bool syncFolder(const QString& folder, QString* error);
};
