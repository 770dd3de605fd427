/*
 * Steps from box header to box header, skipping payloads, and lists the types found; only the
 * top-level index is entered, one level deep. The check for a plain file works on that list alone,
 * while the cut searches the file's bytes itself and shortens the file in place.
 */
#include "mp4boxes.h"

#include <QFile>
#include <QtEndian>

namespace {

// Appends the boxes in [from, to) of file to list, with prefix; false once a box is cut.
bool walk(QFile& file, qint64 from, qint64 to, const QString& prefix, QStringList* list, bool intoIndex)
{
    qint64 at = from;
    while (at + 8 <= to) {
        if (!file.seek(at))
            return false;
        // Enough for the size, the type and the optional 64-bit size; a small box at the end of
        // the file may give fewer bytes.
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            return false;
        quint64 size = qFromBigEndian<quint32>(header.constData());
        qint64 headerSize = 8;
        if (size == 1 && header.size() == 16) {
            size = qFromBigEndian<quint64>(header.constData() + 8);
            headerSize = 16;
        } else if (size == 0) {
            // Size 0 means that the box runs to the end of its range.
            size = quint64(to - at);
        }
        const QString type = QString::fromLatin1(header.mid(4, 4));
        // A size smaller than its own header could keep the walk from moving forward.
        if (size < quint64(headerSize) || qint64(size) > to - at) {
            list->append(prefix + type + QStringLiteral(" (cut)"));
            return false;
        }
        list->append(prefix + type);
        if (intoIndex && type == QLatin1String("moov")
            && !walk(file, at + headerSize, at + qint64(size), QStringLiteral("moov/"), list, false))
            return false;
        at += qint64(size);
    }
    // One to seven bytes are left, too few for a header.
    if (at != to) {
        list->append(prefix + QStringLiteral("(cut)"));
        return false;
    }
    return true;
}

} // namespace

namespace Mp4Boxes {

QStringList layout(const QString& path)
{
    QStringList list;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        walk(file, 0, file.size(), QString(), &list, true);
    return list;
}

bool isPlain(const QStringList& layout)
{
    // Requiring exactly one index also rejects the empty list of a file that could not be opened.
    return layout.count(QStringLiteral("moov")) == 1 && !layout.contains(QStringLiteral("moof"))
        && !layout.contains(QStringLiteral("moov/mvex")) && layout.filter(QStringLiteral("(cut)")).isEmpty();
}

bool cutAfterIndex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = file.readAll();
    // The size field sits four bytes before the type. Without a match this is -5.
    const int moov = bytes.indexOf("moov") - 4;
    if (moov < 0)
        return false;
    // A box starting at byte 32 with size 700 ends at 732; if the file is shorter, it stays
    // untouched.
    const qint64 end = moov + qint64(qFromBigEndian<quint32>(bytes.constData() + moov));
    return end <= bytes.size() && file.resize(end);
}

} // namespace Mp4Boxes
