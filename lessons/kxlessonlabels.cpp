/*
 * Both lookups scan the one table, so a row added there serves both directions. The way back is
 * not exact for unknown codes: "XX" gives "其它", and "其它" gives "QT".
 */
#include "lessons/kxlessonlabels.h"

namespace {
struct SubjectLabel {
    const char* code;
    const char* label;
};

// The labels are UTF-8 literals: the program decodes them the same way on every locale.
constexpr SubjectLabel kSubjects[] = {
    { "YW", "语文" },
    { "SX", "数学" },
    { "YY", "英语" },
    { "WL", "物理" },
    { "HX", "化学" },
    { "SW", "生物" },
    { "LS", "历史" },
    { "ZZ", "政治" },
    { "DL", "地理" },
};
} // namespace

QString subjectCodeToLabel(const QString& code)
{
    for (const SubjectLabel& entry : kSubjects) {
        if (code == QLatin1String(entry.code))
            return QString::fromUtf8(entry.label);
    }
    return QStringLiteral("其它");
}

QString labelToSubjectCode(const QString& label)
{
    // The fallback label "其它" has no row, so it also ends below the loop.
    for (const SubjectLabel& entry : kSubjects) {
        if (label == QString::fromUtf8(entry.label))
            return QString::fromLatin1(entry.code);
    }
    return QStringLiteral("QT");
}
