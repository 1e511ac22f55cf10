#pragma once
// A plain reference-counted object: it starts with one reference, whoever holds a pointer holds a
// reference, and the last Release deletes it. The count is changed atomically.
#include <atomic>
#include <cstdint>
#include <utility>

namespace qvx {

class qvRefCounter {
public:
    qvRefCounter() = default;
    qvRefCounter(const qvRefCounter&) = delete;
    qvRefCounter& operator=(const qvRefCounter&) = delete;

    std::int32_t AddRef() { return ++m_lRefCount; }
    std::int32_t Release() {
        const std::int32_t left = --m_lRefCount;
        if (left == 0) delete this;
        return left;
    }
    std::int32_t GetRefCount() const { return m_lRefCount.load(); }

protected:
    virtual ~qvRefCounter() = default;

private:
    std::atomic<std::int32_t> m_lRefCount{1};
};

// Holds one reference on a reference-counted object (qvRefCounter or qvErrorHandler).
template <class T>
class qvRef {
public:
    qvRef() = default;
    // Takes over a reference the caller already holds (a new object, or one handed out).
    static qvRef Adopt(T* object) {
        qvRef r;
        r.m_p = object;
        return r;
    }
    // Takes a further reference.
    static qvRef Share(T* object) {
        if (object) object->AddRef();
        return Adopt(object);
    }
    qvRef(const qvRef& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    qvRef(qvRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    qvRef& operator=(qvRef other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~qvRef() { reset(); }

    void reset() {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(m_p, nullptr); }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    friend bool operator==(const qvRef& a, const qvRef& b) { return a.m_p == b.m_p; }

private:
    T* m_p = nullptr;
};

}  // namespace qvx
