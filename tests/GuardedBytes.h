#pragma once

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

/** Bytes that end where readable memory ends: the page after them is unreadable, so a read
    one byte past their end stops the test with a fault, as valgrind would report it. */
struct GuardedBytes
{
    GuardedBytes()
    {
        pageSize = (size_t) sysconf (_SC_PAGESIZE);
        pages = static_cast<uint8_t*> (mmap (nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect (pages + pageSize, pageSize, PROT_NONE);
    }
    ~GuardedBytes() { munmap (pages, 2 * pageSize); }

    /** A copy of `bytes` whose last byte is the last readable one. */
    void* place (const std::vector<uint8_t>& bytes)
    {
        auto* start = pages + pageSize - bytes.size();
        std::memcpy (start, bytes.data(), bytes.size());
        return start;
    }

    size_t pageSize = 0;
    uint8_t* pages = nullptr;
};
