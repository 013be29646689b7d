/*
 * Counts heap allocations made on the current thread while a CountingAllocator::Scope is alive, by
 * replacing the C allocation functions and the global operator new forms with versions that bump a
 * thread-local counter and forward to glibc's __libc_ entry points. Frees pass straight through
 * and are never counted. A Scope zeroes the counter and turns counting on, its destructor turns it
 * off, and allocations() reads the count in between.
 */
#include "CountingAllocator.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// glibc exports these underlying entry points; forwarding to them avoids calling the replaced
// malloc family again.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
// Thread-local, so allocations on other threads are not counted while one thread measures.
thread_local bool counting = false;
thread_local size_t count = 0;

inline void note() noexcept
{
    if (counting)
        ++count;
}
} // namespace

// glibc lets a program replace its allocator; forwarding to the libc entry points keeps
// behaviour intact while every call passes through here.
extern "C" void* malloc (size_t n)
{
    note();
    return __libc_malloc (n);
}
extern "C" void* calloc (size_t a, size_t b)
{
    note();
    return __libc_calloc (a, b);
}
extern "C" void* realloc (void* p, size_t n)
{
    note();
    return __libc_realloc (p, n);
}
extern "C" void* memalign (size_t a, size_t n)
{
    note();
    return __libc_memalign (a, n);
}
extern "C" void* aligned_alloc (size_t a, size_t n)
{
    note();
    return __libc_memalign (a, n);
}
extern "C" int posix_memalign (void** out, size_t a, size_t n)
{
    note();
    *out = __libc_memalign (a, n);
    // Reports failure through the return value, as posix_memalign does, rather than through errno.
    return *out != nullptr ? 0 : ENOMEM;
}
// Not counted: only acquisitions matter to the count.
extern "C" void free (void* p) { __libc_free (p); }

void* operator new (size_t n)
{
    note();
    // A zero-byte request asks for one byte, so new still returns a distinct non-null pointer.
    if (auto* p = __libc_malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
// Array forms forward to the single form, so each call is counted once.
void* operator new[] (size_t n) { return operator new (n); }
void* operator new (size_t n, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (n == 0 ? 1 : n);
}
void* operator new[] (size_t n, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (n == 0 ? 1 : n);
}
void* operator new (size_t n, std::align_val_t a)
{
    note();
    if (auto* p = __libc_memalign ((size_t) a, n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n, std::align_val_t a) { return operator new (n, a); }
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }

namespace CountingAllocator
{
Scope::Scope()
{
    // Zeroing before enabling means a new Scope starts from 0; a nested Scope resets the count,
    // and destroying any Scope stops counting for the thread.
    count = 0;
    counting = true;
}

Scope::~Scope() { counting = false; }

size_t Scope::allocations() const { return count; }
} // namespace CountingAllocator
