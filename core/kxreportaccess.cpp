/*
 * Makes the run's key on first use, keeps the server's port beside it, and builds and checks page
 * addresses from the two. While the port is 0, no address is built and no page is accepted.
 */
#include "core/kxreportaccess.h"

#include <QRandomGenerator>

namespace {
quint16 g_port = 0;
} // namespace

QString KxReportAccess::key()
{
    static const QString made = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
        return QString::fromLatin1(bytes.toHex());
    }();
    return made;
}

quint16 KxReportAccess::serverPort()
{
    return g_port;
}

void KxReportAccess::setServerPort(quint16 port)
{
    g_port = port;
}

QString KxReportAccess::pageAddress()
{
    if (g_port == 0)
        return {};
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(g_port).arg(key());
}

bool KxReportAccess::isOwnPage(const QUrl& page)
{
    if (g_port == 0 || !page.isValid() || page.scheme() != QLatin1String("http")
        || page.host() != QLatin1String("127.0.0.1") || page.port() != g_port || !page.userInfo().isEmpty())
        return false;
    // The path as it was sent, so that an escaped "/" or ".." cannot make another segment look
    // like the key.
    const QString path = page.path(QUrl::FullyEncoded);
    // The search starts behind the leading slash: in "/<key>/a" it finds index 65, and the 64
    // characters between are compared. Without a second slash, as in pageAddress() itself, the
    // result is -1 and the page is refused.
    const int end = path.indexOf(QLatin1Char('/'), 1);
    return path.startsWith(QLatin1Char('/')) && end > 0 && isKey(path.mid(1, end - 1));
}

bool KxReportAccess::isKey(const QString& text)
{
    const QString& own = key();
    if (text.size() != own.size())
        return false;
    // Collects the differing bits of all characters; leaving at the first mismatch would make the
    // time depend on its place.
    ushort difference = 0;
    for (int i = 0; i < own.size(); ++i)
        difference |= text.at(i).unicode() ^ own.at(i).unicode();
    return difference == 0;
}

QString KxReportAccess::withoutKey(QString text)
{
    return text.replace(key(), QStringLiteral("<key>"));
}
