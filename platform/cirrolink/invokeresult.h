#pragma once

#include "platform/cirrolink/item.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace velmora {

// The cloud's answer code; 0 on success. The cloud refuses a lesson name that exists with 304.
using InvokeCode = qint32;

namespace detail {
    // What getData() returns for a payload type: plain values as they are, items in a SharedPointer,
    // lists element by element.
    template <class T> struct DataOf {
        using Type = SharedPointer<T>;
    };
    template <> struct DataOf<bool> {
        using Type = bool;
    };
    template <> struct DataOf<qint32> {
        using Type = qint32;
    };
    template <> struct DataOf<QUuid> {
        using Type = QUuid;
    };
    template <> struct DataOf<QString> {
        using Type = QString;
    };
    template <class T> struct DataOf<QVector<T>> {
        using Type = QVector<typename DataOf<T>::Type>;
    };
} // namespace detail

// The common part of every result: whether the cloud accepted the call, and when it refused, its
// code, message and description. The client makes a result only from an answer that parsed.
class InvokeResult : public Reference<ReferenceInterface> {
public:
    bool getSuccess() const { return m_success; }
    InvokeCode getCode() const { return m_code; }
    QString getMessage() const { return m_message; }
    QString getDescription() const { return m_description; }

protected:
    explicit InvokeResult(const QJsonObject& answer)
        : m_success(answer.value(QLatin1String("success")).toBool())
        , m_code(answer.value(QLatin1String("code")).toInt())
        , m_message(answer.value(QLatin1String("message")).toString())
        , m_description(answer.value(QLatin1String("description")).toString())
    {
    }
    ~InvokeResult() override = default;

private:
    bool m_success;
    InvokeCode m_code;
    QString m_message;
    QString m_description;
};

// A result with a payload of type T (see DataOf). Read getData() only after getSuccess().
template <class T> class InvokeResultOf : public InvokeResult {
public:
    using Data = typename detail::DataOf<T>::Type;

    // Made by the client from a parsed answer object.
    explicit InvokeResultOf(const QJsonObject& answer)
        : InvokeResult(answer)
        , m_data(json::read<Data>(answer.value(QLatin1String("data"))))
    {
    }
    Data getData() const { return m_data; }

private:
    ~InvokeResultOf() override = default;
    Data m_data;
};

using InvokeResultOfBoolean = InvokeResultOf<bool>;
using InvokeResultOfInt32 = InvokeResultOf<qint32>;
using InvokeResultOfGuid = InvokeResultOf<QUuid>;

} // namespace velmora
