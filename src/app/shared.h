#pragma once

#include <mutex>
#include <utility>

namespace muhe {

// A value that several threads read and write as a whole. Readers get a copy.
template <typename T> class Shared {
public:
    Shared() = default;
    explicit Shared(T value)
        : m_value(std::move(value))
    {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }
    Shared& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }
    operator T() const { return get(); }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace muhe
