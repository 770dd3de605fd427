#pragma once

#include "platform/cirrolink/reference.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <QVector>
#include <type_traits>

// The JSON forms of the web API's values, shared by the client and the loopback emulator:
//   bool, integers, double     JSON bool / number
//   QString                    string
//   QByteArray                 Base64 string
//   QUuid                      string "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", null for the null id
//   QDateTime                  ISO 8601 in UTC with milliseconds ("2026-01-02T03:04:05.006Z"),
//                              null for an invalid date-time; read back in local time
//   enumerations               their integer value
//   QVector<T>                 array
//   SharedPointer<Item>        the item's object (see item.h); null for an empty pointer
//   T* (an input by pointer)   the value pointed to; null for a null pointer
// fromJson never fails: a missing or mistyped value gives the type's empty value.
namespace velmora {
class Item;

namespace json {

    inline QJsonValue toJson(bool v)
    {
        return v;
    }
    inline QJsonValue toJson(int v)
    {
        return v;
    }
    inline QJsonValue toJson(qint64 v)
    {
        return double(v);
    }
    inline QJsonValue toJson(double v)
    {
        return v;
    }
    inline QJsonValue toJson(const QString& v)
    {
        return v;
    }
    inline QJsonValue toJson(const char* v)
    {
        return QString::fromUtf8(v);
    }
    inline QJsonValue toJson(const QByteArray& v)
    {
        return QString::fromLatin1(v.toBase64());
    }
    inline QJsonValue toJson(const QUuid& v)
    {
        return v.isNull() ? QJsonValue() : QJsonValue(v.toString());
    }
    inline QJsonValue toJson(const QDateTime& v)
    {
        return v.isValid() ? QJsonValue(v.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
    }
    inline QJsonValue toJson(const QJsonObject& v)
    {
        return v;
    }
    inline QJsonValue toJson(const QJsonValue& v)
    {
        return v;
    }

    template <class E, std::enable_if_t<std::is_enum<E>::value, int> = 0> QJsonValue toJson(E v)
    {
        return static_cast<int>(v);
    }

    template <class T, std::enable_if_t<std::is_base_of<Item, T>::value, int> = 0>
    QJsonValue toJson(const SharedPointer<T>& v)
    {
        return v ? QJsonValue(v->toJson()) : QJsonValue();
    }

    template <class T> QJsonValue toJson(const QVector<T>& list)
    {
        QJsonArray array;
        for (const T& v : list)
            array.append(toJson(v));
        return array;
    }

    template <class T> QJsonValue toJson(const T* v)
    {
        return v ? toJson(*v) : QJsonValue();
    }

    inline void fromJson(const QJsonValue& j, bool& v)
    {
        v = j.toBool();
    }
    inline void fromJson(const QJsonValue& j, int& v)
    {
        v = j.toInt();
    }
    inline void fromJson(const QJsonValue& j, qint64& v)
    {
        v = qint64(j.toDouble());
    }
    inline void fromJson(const QJsonValue& j, double& v)
    {
        v = j.toDouble();
    }
    inline void fromJson(const QJsonValue& j, QString& v)
    {
        v = j.toString();
    }
    inline void fromJson(const QJsonValue& j, QByteArray& v)
    {
        v = QByteArray::fromBase64(j.toString().toLatin1());
    }
    inline void fromJson(const QJsonValue& j, QUuid& v)
    {
        v = QUuid::fromString(j.toString());
    }
    // The form toJson writes is read directly; any other ISO 8601 text goes to Qt's parser.
    QDateTime fromWireTime(const QString& text);
    inline void fromJson(const QJsonValue& j, QDateTime& v)
    {
        v = fromWireTime(j.toString());
    }
    inline void fromJson(const QJsonValue& j, QJsonObject& v)
    {
        v = j.toObject();
    }
    inline void fromJson(const QJsonValue& j, QJsonValue& v)
    {
        v = j;
    }

    template <class E, std::enable_if_t<std::is_enum<E>::value, int> = 0>
    void fromJson(const QJsonValue& j, E& v)
    {
        v = static_cast<E>(j.toInt());
    }

    template <class T, std::enable_if_t<std::is_base_of<Item, T>::value, int> = 0>
    void fromJson(const QJsonValue& j, SharedPointer<T>& v)
    {
        v.reset();
        if (j.isObject()) {
            v = SharedPointer<T>::adopt(new T);
            v->fromJson(j.toObject());
        }
    }

    template <class T> void fromJson(const QJsonValue& j, QVector<T>& list)
    {
        list.clear();
        const QJsonArray array = j.toArray();
        list.reserve(array.size());
        for (const QJsonValue& element : array) {
            T v {};
            fromJson(element, v);
            list.append(v);
        }
    }

    template <class T> T read(const QJsonValue& j)
    {
        T v {};
        fromJson(j, v);
        return v;
    }

} // namespace json
} // namespace velmora
