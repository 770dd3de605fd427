/*
 * Chooses the words for a refused cloud call. Text of the cloud that holds Chinese is returned as
 * it is; any other text is set behind a Chinese meaning looked up from the code.
 */
#include "account/kxcloudrefusal.h"

namespace {
// One character from U+4E00 to U+9FFF is enough. Chinese punctuation lies outside that range and
// does not count by itself.
bool holdsChinese(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

// The codes the cloud answers with, as HTTP has them.
QString meaningOf(int code)
{
    switch (code) {
    case 401:
        return QStringLiteral("没有登录云端, 请重新登录");
    case 403:
        return QStringLiteral("云端拒绝了这个请求");
    case 404:
        return QStringLiteral("云端没有找到要的内容");
    case 413:
        return QStringLiteral("文件太大, 云端不收");
    case 429:
        return QStringLiteral("请求太频繁, 请稍后重试");
    }
    if (code >= 500 && code < 600)
        return QStringLiteral("云端出错, 请稍后重试");
    return QString();
}
} // namespace

QString KxCloudRefusal::words(
    int code, const QString& message, const QString& description, const QString& fallback)
{
    for (const QString& said : { message.trimmed(), description.trimmed() }) {
        if (holdsChinese(said))
            return said;
    }
    // Neither text holds Chinese here; the message goes before the description when both have
    // content.
    const QString text = message.trimmed().isEmpty() ? description.trimmed() : message.trimmed();
    QString meaning = meaningOf(code);
    if (meaning.isEmpty())
        meaning = fallback;
    // The cloud's text is the cause; without one, its code is.
    if (!text.isEmpty())
        return meaning + QStringLiteral(" (") + text + QLatin1Char(')');
    // 503 without a text ends in " (503)", while a code of 0 or below adds nothing to the
    // fallback.
    return code > 0 ? meaning + QStringLiteral(" (%1)").arg(code) : meaning;
}
