#include "slidegrab/wholefile.h"

#include <QSaveFile>

bool WholeFile::save(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    // Unbuffered, so that a short write shows at once and the next one tells why.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 part = file.write(bytes.constData() + done, bytes.size() - done);
        if (part <= 0) {
            *error = file.errorString();
            file.cancelWriting();
            file.commit(); // removes the new file
            return false;
        }
        done += part;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
