#pragma once

#include <QString>
#include <QVector>

#include <future>
#include <memory>
#include <vector>

// Copies a set of files, each to its own target, on worker threads, so that the tens of megabytes
// of a lesson's coursewares are written while the GUI thread does the rest of a save. A target that
// already holds its source's content is kept (not copied again); one that differs from it (an edited
// deck, or another file of the same name) is replaced. A copy lands under its target's name, in one
// step, only once it is whole. A target whose source has gone is kept as it is.
// Made, started and waited for on one thread; the workers touch nothing but the files.
class KxCoursewareCopies {
public:
    struct Copy {
        QString source; // a local file
        QString target;
        QString address; // what the log line names on failure
    };

    KxCoursewareCopies() = default;
    explicit KxCoursewareCopies(QVector<Copy> copies);
    KxCoursewareCopies(KxCoursewareCopies&&) = default;
    KxCoursewareCopies& operator=(KxCoursewareCopies&&) = default;
    // Waits for the workers.
    ~KxCoursewareCopies();

    // Counts as a failure in wait() (a name that was refused before any copy started).
    void addRefusal() { ++m_refused; }

    // Waits for every copy; true when each target is in place. Each failed copy is logged once,
    // under the tag, on the calling thread.
    bool wait(const QString& tag);
    // After wait(): the first failed copy, as the user reads it ("name: reason"); empty when none
    // failed.
    QString firstFailure() const { return m_firstFailure; }

    // Copies source to target through a temporary file beside the target, with the source's
    // modification time; false when any step fails, with why in *reason when given. Without
    // `replace` an existing target is never overwritten (that fails too); with it, it is replaced.
    static bool copyFile(
        const QString& source, const QString& target, QString* reason = nullptr, bool replace = false);

    // Whether target is a file that holds the content of source: the same file, a copy whose kept
    // stamp (an extended attribute copyFile leaves) says the source was not written since, or a
    // file of the same bytes (which then keeps the source's stamp).
    static bool holdsCopyOf(const QString& source, const QString& target);

private:
    static bool sameBytes(const QString& source, const QString& target);

    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::vector<std::future<void>> m_workers;
    int m_refused = 0;
    QString m_firstFailure;
};
