#pragma once

#include <QString>
#include <QStringList>

// Joins a lesson folder with a folder and a file name that were read from a file (a board
// reference, a courseware entry, a clip list). Those files travel inside downloaded and shared
// lessons, so nothing read from them may reach a file outside the lesson.
//
// A name is accepted when it is one path component: not empty, not "." or "..", no "/", "\" or
// NUL, no drive letter ("C:..."). A folder is accepted when it is one of `allowedFolders`; an
// allowed entry ending in "/{id}" stands for that folder followed by one braced id
// (the null id included). The cleaned
// result must lie inside `lessonFolder`. A refusal writes one log line under `tag` and gives an
// empty text, which callers treat as a missing file.
class KxLessonPath {
public:
    KxLessonPath() = delete;

    // `lessonFolder` is a folder the program built itself (ending in "/"); `folder` may be empty
    // when `allowedFolders` holds the empty text, and the name is then joined directly.
    static QString join(const QString& lessonFolder, const QString& folder, const QString& name,
        const QStringList& allowedFolders, const QString& tag);

    static bool isPlainName(const QString& name);
    static bool isAllowedFolder(const QString& folder, const QStringList& allowedFolders);
    static bool liesInside(const QString& path, const QString& folder);
};
