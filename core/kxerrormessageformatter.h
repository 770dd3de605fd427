#pragma once

#include <QObject>
#include <QString>

// Builds the user-visible failure text of a cloud operation from the caller's text and the code,
// message and description of the web-API result: "text(code.message.description.)", leaving out
// a negative code (no result arrived) and empty parts.
class KxErrorMessageFormatter : public QObject {
    Q_OBJECT
public:
    KxErrorMessageFormatter() = delete;

    static QString format(const QString& text, int code, const QString& message, const QString& description);
};
