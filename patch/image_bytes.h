// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quendel {

// Leaves new bytes unset: the image is read over them at once, and zeroing
// them first was a measurable part of a small image's patch.
template <typename T>
struct Unset : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Unset<U>;
    };
    Unset() = default;
    template <typename U>
    explicit Unset(const Unset<U>& /*other*/) noexcept {}
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
#if defined(__linux__)
    // The read that follows writes every page at once: asked for in one call
    // (MAP_POPULATE), they cost about a quarter less than a page fault each,
    // which is most of what reading an image costs beyond cat's copy.
    static constexpr std::size_t kPopulateFrom = 64 * 1024;
    T* allocate(std::size_t count) {
        if (count * sizeof(T) < kPopulateFrom) return std::allocator<T>::allocate(count);
        void* pages = ::mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
    void deallocate(T* place, std::size_t count) {
        if (count * sizeof(T) < kPopulateFrom) return std::allocator<T>::deallocate(place, count);
        ::munmap(place, count * sizeof(T));
    }
#endif
};
using ImageBytes = std::vector<std::uint8_t, Unset<std::uint8_t>>;

}  // namespace quendel
