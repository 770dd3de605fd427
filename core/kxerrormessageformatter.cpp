/*
 * Appends the parts that are present, each with its own full stop, inside brackets that are
 * written even when empty: "Failed", -1 gives "Failed()".
 */
#include "core/kxerrormessageformatter.h"

QString KxErrorMessageFormatter::format(
    const QString& text, int code, const QString& message, const QString& description)
{
    QString result = text + QLatin1Char('(');
    // Zero is still a code and is shown: "Failed(0.)".
    if (code >= 0)
        result += QString::number(code) + QLatin1Char('.');
    if (!message.isEmpty())
        result += message + QLatin1Char('.');
    if (!description.isEmpty())
        result += description + QLatin1Char('.');
    result += QLatin1Char(')');
    return result;
}
