#include "platform/cirrolink/json.h"

namespace velmora {
namespace json {

    QDateTime fromWireTime(const QString& text)
    {
        // Every time on the wire has the form toJson writes, "2026-01-02T03:04:05.006Z"; reading
        // it digit by digit costs a fraction of the general parser, which a long page feels.
        static const char pattern[] = "####-##-##T##:##:##.###Z";
        constexpr int length = sizeof(pattern) - 1;
        if (text.size() == length) {
            int digits[17];
            int count = 0;
            bool matches = true;
            for (int i = 0; i < length && matches; ++i) {
                const ushort c = text.at(i).unicode();
                if (pattern[i] == '#') {
                    matches = c >= '0' && c <= '9';
                    digits[count++] = c - '0';
                } else {
                    matches = c == ushort(pattern[i]);
                }
            }
            const auto number = [&digits](int from, int width) {
                int value = 0;
                for (int k = from; k < from + width; ++k)
                    value = value * 10 + digits[k];
                return value;
            };
            if (matches) {
                const QDate date(number(0, 4), number(4, 2), number(6, 2));
                const QTime time(number(8, 2), number(10, 2), number(12, 2), number(14, 3));
                if (date.isValid() && time.isValid())
                    return QDateTime(date, time, Qt::UTC).toLocalTime();
            }
        }
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        return parsed.isValid() ? parsed.toLocalTime() : QDateTime();
    }

} // namespace json
} // namespace velmora
