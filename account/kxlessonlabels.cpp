/*
 * Translates between the cloud's codes and Chinese labels by searching small constant tables.
 * Subjects are pairs of code and label; course types and learning stages are plain label arrays
 * whose position gives the value, served by the shared templates. The label lists are built from
 * the same tables, so what they offer can be translated back.
 */
#include "account/kxlessonlabels.h"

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

// Lesson types 1 to 7 and learning stages 1 to 6, by value. Note "其他" here against the subjects'
// "其它".
constexpr const char* kCourseTypes[] = { "新课", "复习课", "实验课", "活动课", "作文课", "习题课", "其他" };
// The position is the code: the first entry is 1. Moving or inserting an entry would give stored
// values another meaning, so order matters here and in the course types.
constexpr const char* kLearningStages[] = { "小学", "初中", "高中", "大学", "学前", "其他" };

// N comes from the array itself, so the range test follows the table when it grows.
template <size_t N> QString labelOf(const char* const (&labels)[N], int value)
{
    // Value 3 of the course types reads labels[2], "实验课"; 0 and 8 are out of range and give an
    // empty string.
    return value >= 1 && value <= int(N) ? QString::fromUtf8(labels[value - 1]) : QString();
}

template <size_t N> int valueOf(const char* const (&labels)[N], const QString& label)
{
    for (size_t i = 0; i < N; ++i) {
        // "复习课" stands at index 1 and returns 2. No label returns 0, which leaves 0 free to mean
        // no match.
        if (label == QString::fromUtf8(labels[i]))
            return int(i) + 1;
    }
    return 0;
}

template <size_t N> QStringList labelsOf(const char* const (&labels)[N])
{
    QStringList list;
    for (const char* label : labels)
        list.append(QString::fromUtf8(label));
    return list;
}
} // namespace

QString subjectCodeToLabel(const QString& code)
{
    if (code.isEmpty())
        return QString();
    for (const SubjectLabel& entry : kSubjects) {
        if (code == QLatin1String(entry.code))
            return QString::fromUtf8(entry.label);
    }
    // "QT" ends here as well, since the table has no row for it.
    return QStringLiteral("其它");
}

QString labelToSubjectCode(const QString& label)
{
    if (label.isEmpty())
        return QString();
    for (const SubjectLabel& entry : kSubjects) {
        if (label == QString::fromUtf8(entry.label))
            return QString::fromLatin1(entry.code);
    }
    // "其它" has no row either and so becomes "QT", which completes the round trip. The "其他" of the
    // other tables also gives "QT", but comes back as "其它".
    return QStringLiteral("QT");
}

QString courseTypeToLabel(velmora::CourseType type)
{
    return labelOf(kCourseTypes, type);
}

velmora::CourseType labelToCourseType(const QString& label)
{
    return static_cast<velmora::CourseType>(valueOf(kCourseTypes, label));
}

QString learningStageToLabel(velmora::LearningStage stage)
{
    return labelOf(kLearningStages, stage);
}

velmora::LearningStage labelToLearningStage(const QString& label)
{
    return static_cast<velmora::LearningStage>(valueOf(kLearningStages, label));
}

QStringList subjectLabels()
{
    QStringList list;
    for (const SubjectLabel& entry : kSubjects)
        list.append(QString::fromUtf8(entry.label));
    // Taken from the translation instead of written again, so the tenth label is the very one that
    // a lesson coded "QT" shows.
    list.append(subjectCodeToLabel(QStringLiteral("QT")));
    return list;
}

QStringList courseTypeLabels()
{
    return labelsOf(kCourseTypes);
}

QStringList learningStageLabels()
{
    return labelsOf(kLearningStages);
}
