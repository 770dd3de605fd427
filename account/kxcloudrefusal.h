#pragma once

#include <QString>

// The teacher's words for a refusal of the cloud. The cloud speaks Chinese for most of its
// refusals, and those are shown as it wrote them; some answers (a session it no longer knows, a
// server in trouble) carry an English text or none. Such a refusal reads in Chinese, what its
// code means, with the cloud's own text after it in brackets, so that the cause stays named.
// No state; any thread may call.
class KxCloudRefusal {
public:
    // `message`, else `description`, the first that holds Chinese; otherwise the meaning of `code`
    // (`fallback` for a code without one) followed by " (" the cloud's text ")", or by its code
    // when it gave no text.
    static QString words(
        int code, const QString& message, const QString& description, const QString& fallback);
};
