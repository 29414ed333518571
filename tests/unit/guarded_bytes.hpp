// A copy of some bytes that ends exactly where an inaccessible page begins,
// so a parser reading one byte past the end faults at once instead of
// wandering through whatever the heap holds next.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

class GuardedBytes {
public:
    explicit GuardedBytes(const std::string& bytes) : size_(bytes.size()) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (size_ + page - 1) / page * page;
        length_ = body + page;
        void* map = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        base_ = static_cast<unsigned char*>(map);
        mprotect(base_ + body, page, PROT_NONE);
        data_ = base_ + body - size_;
        std::memcpy(data_, bytes.data(), size_);
    }
    ~GuardedBytes() {
        if (base_) munmap(base_, length_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    bool ok() const { return base_ != nullptr; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t length_ = 0;
};
