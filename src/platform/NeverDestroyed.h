// An object made on first use and never destroyed. The library's process-wide
// state (the clock, the instance table, the port registry, the log sink) is
// kept in these: a host may still call in from its exit handlers or its
// global destructors, after the library's own static objects would have been
// destroyed, and every such call must find them whole. The memory is the
// operating system's to take back when the process ends.
#pragma once
#include <new>
#include <utility>

namespace varnex {

// Any thread may call Get once it is made (a function-local static is made
// once); what it holds keeps its own locks.
template <class T>
class NeverDestroyed {
public:
    template <class... Args>
    explicit NeverDestroyed(Args&&... args) {
        new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
    }
    // No destructor of T ever runs: NeverDestroyed itself is trivially destructible,
    // so a static NeverDestroyed registers nothing to be run at exit.
    ~NeverDestroyed() = default;
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& Get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

}  // namespace varnex
