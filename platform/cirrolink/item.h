#pragma once

#include "platform/cirrolink/json.h"

#include <QJsonObject>

namespace velmora {

// Base of every value item of the web API (request items, records, pages). An item keeps its
// fields as the JSON object that travels on the wire, so the JSON form of an item is defined once,
// by its field declarations, for the client and the emulator alike. Items are reference counted:
// a factory hands out one reference, SharedPointer holds them, the last Release frees the item.
// An item is not locked; share it between threads only to read it.
class Item : public Reference<ReferenceInterface> {
public:
    QJsonObject toJson() const { return m_fields; }
    void fromJson(const QJsonObject& fields) { m_fields = fields; }

protected:
    Item() = default;
    ~Item() override = default;

    template <class T> T field(const char* key) const
    {
        return json::read<T>(m_fields.value(QLatin1String(key)));
    }
    template <class T> void setField(const char* key, const T& value)
    {
        m_fields.insert(QLatin1String(key), json::toJson(value));
    }
    bool hasField(const char* key) const { return m_fields.contains(QLatin1String(key)); }

private:
    QJsonObject m_fields;
};

// Makes a new item holding one reference, for the factory functions of the item types:
//     inline long CreateCourseItem(CourseItem** item) { return CreateItem(item); }
// Always 0.
template <class T> long CreateItem(T** item)
{
    *item = new T;
    return 0;
}

// A synchronisation page of rows of type T: the window it answers (start and end time), the
// number of rows in the window, the page index and size, and the rows of this page.
template <class T> class SyncPagedListOf : public Item {
public:
    using Row = T;
    QDateTime getStartTime() const { return field<QDateTime>("startTime"); }
    void setStartTime(const QDateTime& v) { setField("startTime", v); }
    QDateTime getEndTime() const { return field<QDateTime>("endTime"); }
    void setEndTime(const QDateTime& v) { setField("endTime", v); }
    int getCount() const { return field<int>("count"); }
    void setCount(int v) { setField("count", v); }
    int getIndex() const { return field<int>("index"); }
    void setIndex(int v) { setField("index", v); }
    int getSize() const { return field<int>("size"); }
    void setSize(int v) { setField("size", v); }
    QVector<SharedPointer<T>> getItems() const { return field<QVector<SharedPointer<T>>>("items"); }
    void setItems(const QVector<SharedPointer<T>>& v) { setField("items", v); }
    // True when the page carries no row list at all (not merely an empty one).
    bool isNullItems() const
    {
        return !hasField("items") || !toJson().value(QLatin1String("items")).isArray();
    }
};

} // namespace velmora

// Declares one field of an item: a getter get<Name>() and a setter set<Name>(value), stored under
// the JSON key. Example, inside a class deriving from velmora::Item:
//     VELMORA_FIELD(QUuid, Guid, "guid")
//     VELMORA_FIELD(QVector<velmora::SharedPointer<MemberInfo>>, Members, "members")
#define VELMORA_FIELD(Type, Name, key)                                                                       \
    Type get##Name() const                                                                                   \
    {                                                                                                        \
        return field<Type>(key);                                                                             \
    }                                                                                                        \
    void set##Name(const Type& value)                                                                        \
    {                                                                                                        \
        setField(key, value);                                                                                \
    }
