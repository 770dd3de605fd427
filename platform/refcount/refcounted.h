#pragma once

#include <atomic>
#include <utility>

// Intrusive reference counting shared by the stand-ins of the vendor's client libraries
// (cirrolink, downloader). Each library re-exports these names in its own namespace.
namespace refcount {

// The first two virtual operations of every library object.
class ReferenceInterface {
public:
    // Adds one reference; returns the new count.
    virtual unsigned long AddRef() = 0;
    // Drops one reference; the object is freed when the count reaches zero. Returns the new count.
    virtual unsigned long Release() = 0;

protected:
    virtual ~ReferenceInterface() = default;
};

// Implements the count for a class that derives from it. Objects start with one reference, the
// one that their factory hands out. Any thread may add and release references.
template <class Interface> class Reference : public Interface {
public:
    unsigned long AddRef() override { return ++m_count; }
    unsigned long Release() override
    {
        const unsigned long left = --m_count;
        if (left == 0)
            destroy();
        return left;
    }
    unsigned long referenceCount() const { return m_count.load(); }

protected:
    Reference() = default;
    ~Reference() override = default;
    // Frees the object; a QObject that may be inside one of its own signals defers this instead.
    virtual void destroy() { delete this; }

private:
    std::atomic<unsigned long> m_count { 1 };
};

// Holds one reference to an object: copying adds a reference, destroying releases it.
// A factory fills an empty pointer through out(): the pointer then owns the one reference that
// the factory returned, without adding another.
template <class T> class SharedPointer {
public:
    SharedPointer() = default;
    // Adopts one reference already held by the caller (as a factory returns it).
    static SharedPointer adopt(T* object)
    {
        SharedPointer p;
        p.m_ptr = object;
        return p;
    }
    // Adds a reference of its own to an object someone else holds.
    static SharedPointer share(T* object)
    {
        if (object)
            object->AddRef();
        return adopt(object);
    }
    SharedPointer(const SharedPointer& other)
        : m_ptr(other.m_ptr)
    {
        if (m_ptr)
            m_ptr->AddRef();
    }
    SharedPointer(SharedPointer&& other) noexcept
        : m_ptr(std::exchange(other.m_ptr, nullptr))
    {
    }
    // Upcast from a pointer to a derived type.
    template <class U>
    SharedPointer(const SharedPointer<U>& other)
        : m_ptr(other.get())
    {
        if (m_ptr)
            m_ptr->AddRef();
    }
    SharedPointer& operator=(SharedPointer other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~SharedPointer() { reset(); }

    void reset()
    {
        if (T* p = std::exchange(m_ptr, nullptr))
            p->Release();
    }
    // Releases what the pointer holds and returns the address of the inner pointer, for a
    // factory's out-argument.
    T** out()
    {
        reset();
        return &m_ptr;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool isNull() const { return m_ptr == nullptr; }
    bool operator==(const SharedPointer& other) const { return m_ptr == other.m_ptr; }
    bool operator!=(const SharedPointer& other) const { return m_ptr != other.m_ptr; }

private:
    T* m_ptr = nullptr;
};

} // namespace refcount
