#pragma once

#include <functional>
#include <utility>

namespace ox::ssh::util {

// Owns one OpenSSL object and frees it exactly once, with the deleter it was
// given. Moves and swaps; never copies.
template <typename T> class scoped_t {
public:
    using deleter_t = std::function<void(T*)>;

    scoped_t() = default;
    scoped_t(T* object, deleter_t deleter) : object_(object), deleter_(std::move(deleter)) {}
    scoped_t(scoped_t&& other) noexcept { swap(other); }
    scoped_t& operator=(scoped_t&& other) noexcept
    {
        scoped_t(std::move(other)).swap(*this);
        return *this;
    }
    scoped_t(const scoped_t&) = delete;
    scoped_t& operator=(const scoped_t&) = delete;
    ~scoped_t()
    {
        if (object_ != nullptr)
            deleter_(object_);
    }

    void swap(scoped_t& other) noexcept
    {
        std::swap(object_, other.object_);
        std::swap(deleter_, other.deleter_);
    }

    T* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T* object_ = nullptr;
    deleter_t deleter_;
};

} // namespace ox::ssh::util
