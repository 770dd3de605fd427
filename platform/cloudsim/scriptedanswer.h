#pragma once

#include "platform/cloudsim/answer.h"

namespace cloudsim {

// What the emulator does with the next request of one operation, as a test scripts it.
// Every kind can also be delayed and/or held until the test releases it.
struct ScriptedAnswer {
    enum class Kind {
        Real, // the operation's own answer (useful with a delay or a hold)
        Fixed, // the given answer, success or refusal
        Drop, // close the connection without answering
        Garbled, // HTTP 200 with a body that is not JSON
        HttpStatus, // the given HTTP status with an empty body
        Lost, // the operation's own answer runs (its changes stay), then the connection closes unanswered
    };

    Kind kind = Kind::Real;
    Answer answer;
    int httpStatus = 0;
    int delayMs = 0;
    bool held = false;

    static ScriptedAnswer real() { return {}; }
    static ScriptedAnswer success(const QJsonValue& data = QJsonValue()) { return fixed(Answer::ok(data)); }
    static ScriptedAnswer refusal(qint32 code, const QString& message, const QString& description = QString())
    {
        return fixed(Answer::refused(code, message, description));
    }
    static ScriptedAnswer dropConnection() { return ofKind(Kind::Drop); }
    // A web-API answer lost on its way back: the request reached the cloud and did its work.
    static ScriptedAnswer answerLost() { return ofKind(Kind::Lost); }
    static ScriptedAnswer garbled() { return ofKind(Kind::Garbled); }
    static ScriptedAnswer status(int httpStatus)
    {
        ScriptedAnswer s = ofKind(Kind::HttpStatus);
        s.httpStatus = httpStatus;
        return s;
    }
    ScriptedAnswer after(int ms) const
    {
        ScriptedAnswer s = *this;
        s.delayMs = ms;
        return s;
    }
    ScriptedAnswer heldUntilReleased() const
    {
        ScriptedAnswer s = *this;
        s.held = true;
        return s;
    }

private:
    static ScriptedAnswer fixed(const Answer& a)
    {
        ScriptedAnswer s = ofKind(Kind::Fixed);
        s.answer = a;
        return s;
    }
    static ScriptedAnswer ofKind(Kind k)
    {
        ScriptedAnswer s;
        s.kind = k;
        return s;
    }
};

} // namespace cloudsim
