#pragma once

#include <QString>

// The Chinese labels that lessons and accounts show for the cloud's codes, and the way back.
// Labels and codes compare as whole, case-sensitive strings. No state; any thread may call.

// "YW" -> "语文" and so on; "其它" for any other code, the empty one included.
QString subjectCodeToLabel(const QString& code);
// The inverse of subjectCodeToLabel; "QT" for a label that is not in the table.
QString labelToSubjectCode(const QString& label);
