#pragma once

#include "platform/cirrolink/account.h"

#include <QString>

// The Chinese labels that the account details show for the cloud's sex, teaching stage and
// professional title, and the way back for a profile change. Labels compare as whole,
// case-sensitive strings; the labels are held as Unicode text, so they read the same under every
// locale. No state; any thread may call.

// 0 "保密", 1 "男", 2 "女"; "" for any other value.
QString sexToLabel(velmora::Sex sex);
// 1 for "男", 2 for "女", 0 for any other label ("保密" and "" included).
velmora::Sex labelToSex(const QString& label);

// 1 "初中", 2 "小学", 3 "高中", 4 "大学", 5 "学前", 6 "其他"; "" for any other value. Not the
// numbering of a lesson's learning stage, where 1 is "小学".
QString teachersStageToLabel(velmora::TeachersStage stage);
// The inverse of teachersStageToLabel; 6 ("其他") for a label that is not in the table.
velmora::TeachersStage labelToTeachersStage(const QString& label);

// 1 "一级" ... 9 "其他"; "" for any other value.
QString jobTitleToLabel(velmora::JobTitle title);
// The inverse of jobTitleToLabel; 9 ("其他") for a label that is not in the table.
velmora::JobTitle labelToJobTitle(const QString& label);
