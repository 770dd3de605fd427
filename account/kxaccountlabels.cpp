/*
 * Translates between the cloud's enum numbers and Chinese labels: each public function passes its
 * table to textOf or valueOf, which scan it row by row, so adding a label means adding one row.
 */
#include "account/kxaccountlabels.h"

namespace {

struct Label {
    int value;
    const char16_t* text;
};

// UTF-16 literals: no 8-bit codec of the system decodes them, so every locale reads the same text.
constexpr Label kSexes[] = { { 0, u"保密" }, { 1, u"男" }, { 2, u"女" } };
// Rows are found by their number, not their position, so these need not follow school order.
constexpr Label kStages[]
    = { { 1, u"初中" }, { 2, u"小学" }, { 3, u"高中" }, { 4, u"大学" }, { 5, u"学前" }, { 6, u"其他" } };
constexpr Label kTitles[] = { { 1, u"一级" }, { 2, u"二级" }, { 3, u"三级" }, { 4, u"高级" }, { 5, u"助教" },
    { 6, u"讲师" }, { 7, u"副教授" }, { 8, u"教授" }, { 9, u"其他" } };

template <size_t N> QString textOf(const Label (&table)[N], int value)
{
    for (const Label& entry : table) {
        if (entry.value == value)
            return QString::fromUtf16(entry.text);
    }
    return QString();
}

// Whole strings are compared: "教授" gives 8, not the 7 of "副教授". An unmatched label gives
// otherwise, which each caller picks for its table.
template <size_t N> int valueOf(const Label (&table)[N], const QString& label, int otherwise)
{
    for (const Label& entry : table) {
        if (label == QString::fromUtf16(entry.text))
            return entry.value;
    }
    return otherwise;
}

} // namespace

QString sexToLabel(velmora::Sex sex)
{
    return textOf(kSexes, sex);
}

velmora::Sex labelToSex(const QString& label)
{
    return velmora::Sex(valueOf(kSexes, label, velmora::SexSecret));
}

QString teachersStageToLabel(velmora::TeachersStage stage)
{
    return textOf(kStages, stage);
}

velmora::TeachersStage labelToTeachersStage(const QString& label)
{
    return velmora::TeachersStage(valueOf(kStages, label, velmora::TeachersStageOther));
}

QString jobTitleToLabel(velmora::JobTitle title)
{
    return textOf(kTitles, title);
}

velmora::JobTitle labelToJobTitle(const QString& label)
{
    return velmora::JobTitle(valueOf(kTitles, label, velmora::JobTitleOther));
}
