// Owning wrappers for GLib/GObject handles. Every call site says whether it adopts a reference it was
// given or retains one of its own.
#pragma once
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace shell {

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* p) { return GObjectPtr{p}; }
    static GObjectPtr retain(T* p) { return GObjectPtr{p ? static_cast<T*>(g_object_ref(p)) : nullptr}; }
    GObjectPtr(GObjectPtr&& other) noexcept : m_ptr{std::exchange(other.m_ptr, nullptr)} {}
    GObjectPtr(GObjectPtr const& other) : m_ptr{other.m_ptr ? static_cast<T*>(g_object_ref(other.m_ptr)) : nullptr} {}
    GObjectPtr& operator=(GObjectPtr other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~GObjectPtr()
    {
        if (m_ptr)
            g_object_unref(m_ptr);
    }
    T* get() const { return m_ptr; }
    T* release() { return std::exchange(m_ptr, nullptr); }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    explicit GObjectPtr(T* p) : m_ptr{p} {}
    T* m_ptr{nullptr};
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GVariantDeleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// Text of a GError, or a fallback when the call gave none.
inline std::string error_text(GError const* error, char const* fallback = "unknown error")
{
    return error && error->message ? std::string{error->message} : std::string{fallback};
}

}  // namespace shell
