#pragma once

#include "platform/cirrolink/invokeresult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSharedPointer>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <initializer_list>

// The web-API client. Every operation is one asynchronous call:
//
//     velmora::<family>::<Operation>(QSharedPointer<bool> alive, inputs..., completion)
//
// The inputs are read during the call (values behind pointers included) and sent as one JSON
// object; the call returns at once. The completion runs exactly once, later, on the thread that
// called Init (the GUI thread), never inside the call, with the result, or with an empty pointer
// when the cloud could not be reached (connection refused or dropped, time-out, HTTP error, an
// answer that is not a result object). After Fini no completion runs. The liveness flag may be
// empty (the program always passes an empty one); when it is set and reads false at completion
// time, the completion is dropped.
namespace velmora {

// Makes the client for the cloud at host:port. False when the host is empty or not a valid host
// name, or the port lies outside 0..65535 (the client is not made then). A second Init replaces
// the first client as Fini would. Call on the GUI thread, after the application object exists.
//
// Transport: HTTPS to every host, with the certificate and the host name verified. With
// certificates given (config.xml's Certificate), those alone are trusted: the loopback emulator's
// own, or a given one for another cloud. Without, the system's trusted certificates are, which no
// loopback emulator has: a loopback cloud needs its certificate. A call whose certificate does not
// verify gets no result, as an unreachable cloud, and sent nothing of its request.
bool Init(const QString& host, int port, const QList<QSslCertificate>& certificates = {});
// True for the literal loopback addresses 127.0.0.0/8 and ::1. Names, "localhost" among them,
// are not: what they resolve to is not the client's to know.
bool IsLoopbackHost(const QString& host);
// The application token (Base64 text) and the authorisation value ("Basic " + Base64 of the
// sign-in token), sent with every later call. Never logged. False without a client.
bool SetAppToken(const QByteArray& appToken);
bool SetAuthorization(const QByteArray& authorization);
// This stand-in's own, beside the vendor's: the id that names this installation of the program to
// the cloud (header X-Velmora-Client) in every call made afterwards, from any thread. Without one,
// or after an empty one, the client sends a random id made once per process. The cloud keeps a
// program's one session per account by it, and lets a program that signed in to an account before
// sign in again while others' wrong passwords hold that account (platform/cloudsim/README.md); so
// it is a secret of the installation: long and random (the program's is 48 hexadecimal digits,
// account/kxclientidentity.h), kept where only its user reads it, never logged. False, changing
// nothing, for an id of another form than 1 to 64 letters, digits, dashes and braces. Kept across
// Init and Fini.
bool SetClientId(const QByteArray& clientId);
// Abandons every call in flight (their completions never run) and frees the client. Calls made
// afterwards are dropped.
void Fini();

// How long a call may wait for the next byte of its answer before it counts as unreachable.
// Default 30000 ms; applies to calls made afterwards.
void SetTimeout(int timeoutMs);

// This stand-in's own, beside the vendor's: the observer runs on the GUI thread for every call
// that the cloud answered with success, before that call's completion (also when its liveness
// flag dropped the completion): the program learns from it that the cloud is reached again. One
// observer at a time; an empty function removes it.
void SetSuccessObserver(std::function<void()> observer);

namespace testing {
    // Certificates trusted besides the system's, for calls made afterwards, when Init was given
    // none: a test's own TLS server with a self-signed certificate. Empty restores the system's
    // alone.
    void SetExtraTrustedCertificates(const QList<QSslCertificate>& certificates);
} // namespace testing

template <class Result> using Callback = std::function<void(SharedPointer<Result>)>;

// One named input of an operation, in its JSON form (json.h).
struct Input {
    template <class T>
    Input(const char* key, const T& value)
        : key(key)
        , value(json::toJson(value))
    {
    }
    const char* key;
    QJsonValue value;
};

namespace detail {
    // Sends family/operation with the inputs; done runs later with the answer object, or with null.
    void post(const char* family, const char* operation, const QSharedPointer<bool>& alive,
        const QJsonObject& inputs, std::function<void(const QJsonObject* answer)> done);
} // namespace detail

// The body of every operation. An operation is declared in its family's header in a few lines:
//
//     namespace velmora::course {
//     inline void Add(QSharedPointer<bool> alive, SharedPointer<CourseItem> item,
//                     Callback<InvokeResultOfGuid> done)
//     {
//         invoke("course", "Add", alive, { { "item", item } }, std::move(done));
//     }
//     }
template <class Result>
void invoke(const char* family, const char* operation, const QSharedPointer<bool>& alive,
    std::initializer_list<Input> inputs, Callback<Result> done)
{
    QJsonObject object;
    for (const Input& input : inputs)
        object.insert(QLatin1String(input.key), input.value);
    detail::post(family, operation, alive, object, [done = std::move(done)](const QJsonObject* answer) {
        SharedPointer<Result> result;
        if (answer)
            result = SharedPointer<Result>::adopt(new Result(*answer));
        if (done)
            done(result);
    });
}

} // namespace velmora
