/*
 * Finds which users own the listening TCP sockets that would take a connection to a given address
 * and port. listenerUids() runs scan() over the IPv4 table and then the IPv6 one; scan() picks the
 * listening lines with the right port, takes() compares their address with the target, and the
 * user id of a match goes into the shared list, repeats included. otherUser() walks that list and
 * describes the first owner that is not this process's user. Nothing is cached, so each answer is
 * a fresh look at the tables.
 */
#include "platform/portowner/portowner.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace portowner {
namespace {

    constexpr const char* kListen = "0A";

    // The table prints each 32-bit word of the address as the number it is in memory: copying the
    // number back into memory gives the address's bytes in network order.
    bool addressBytes(const QByteArray& hex, unsigned char* bytes, int size)
    {
        if (hex.size() != size * 2)
            return false;
        for (int word = 0; word < size / 4; ++word) {
            bool ok = false;
            const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
            if (!ok)
                return false;
            std::memcpy(bytes + word * 4, &value, 4);
        }
        return true;
    }

    bool allZero(const unsigned char* bytes, int size)
    {
        for (int i = 0; i < size; ++i) {
            if (bytes[i] != 0)
                return false;
        }
        return true;
    }

    // Whether a socket bound to the table's address takes connections to the target.
    bool takes(const QByteArray& hex, bool v6Table, const QHostAddress& target)
    {
        bool isV4 = false;
        const quint32 v4 = target.toIPv4Address(&isV4);
        if (!v6Table) {
            unsigned char bytes[4];
            if (!isV4 || !addressBytes(hex, bytes, 4))
                return false;
            // toIPv4Address() gives host order, so the number is swapped before memcmp() meets the
            // table's network-order bytes.
            quint32 wanted = qToBigEndian(v4);
            return allZero(bytes, 4) || std::memcmp(bytes, &wanted, 4) == 0;
        }
        unsigned char bytes[16];
        if (!addressBytes(hex, bytes, 16))
            return false;
        if (allZero(bytes, 16))
            return true;
        // An IPv6 socket handles IPv4 as ::ffff:a.b.c.d, so an IPv4 target is matched in that
        // form: ten zero bytes, ff ff, then its four bytes.
        if (isV4) {
            const unsigned char mapped[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
            const quint32 wanted = qToBigEndian(v4);
            return std::memcmp(bytes, mapped, 12) == 0 && std::memcmp(bytes + 12, &wanted, 4) == 0;
        }
        const Q_IPV6ADDR wanted = target.toIPv6Address();
        return std::memcmp(bytes, wanted.c, 16) == 0;
    }

    void scan(
        const QString& table, bool v6Table, const QHostAddress& target, quint16 port, QVector<uint>* uids)
    {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            return;
        file.readLine(); // the heading
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // Eight fields are needed because the user id is read from index 7; simplified() has
            // collapsed the padding that would shift the indices.
            if (fields.size() < 8 || fields.at(3) != kListen)
                continue;
            const QByteArray& local = fields.at(1);
            const int colon = local.indexOf(':');
            bool ok = false;
            // The conversion runs first and sets ok, which is tested after it: text that is not
            // hex gives 0 and would otherwise match port 0.
            if (colon < 0 || local.mid(colon + 1).toUInt(&ok, 16) != port || !ok)
                continue;
            if (!takes(local.left(colon), v6Table, target))
                continue;
            const uint uid = fields.at(7).toUInt(&ok);
            if (ok)
                uids->append(uid);
        }
    }

    QString userName(uint uid)
    {
        struct passwd entry { };
        struct passwd* found = nullptr;
        char buffer[4096];
        // For a user without an entry the call can return 0 and leave found null, so both are
        // tested.
        if (::getpwuid_r(uid_t(uid), &entry, buffer, sizeof buffer, &found) == 0 && found)
            return QString::fromLocal8Bit(found->pw_name);
        return {};
    }

} // namespace

QVector<uint> listenerUids(const QHostAddress& address, quint16 port)
{
    QVector<uint> uids;
    scan(QStringLiteral("/proc/net/tcp"), false, address, port, &uids);
    scan(QStringLiteral("/proc/net/tcp6"), true, address, port, &uids);
    return uids;
}

QString otherUser(const QHostAddress& address, quint16 port)
{
    const uint own = uint(::geteuid());
    for (const uint uid : listenerUids(address, port)) {
        if (uid == own)
            continue;
        const QString name = userName(uid);
        return name.isEmpty() ? QStringLiteral("uid %1").arg(uid)
                              : QStringLiteral("%1 (uid %2)").arg(name).arg(uid);
    }
    return {};
}

} // namespace portowner
