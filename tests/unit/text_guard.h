// Bytes placed at the very end of readable memory: any read past them faults, so a test that
// passes has read nothing beyond the bytes it was given.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace test {

class PageEnd {
 public:
  explicit PageEnd(const std::string& bytes) {
    page_ = size_t(sysconf(_SC_PAGESIZE));
    base_ = static_cast<char*>(
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + page_, page_, PROT_NONE);
    text_ = base_ + page_ - bytes.size();
    memcpy(text_, bytes.data(), bytes.size());
  }
  ~PageEnd() { munmap(base_, 2 * page_); }
  PageEnd(const PageEnd&) = delete;
  PageEnd& operator=(const PageEnd&) = delete;

  char* text() const { return text_; }

 private:
  size_t page_;
  char* base_;
  char* text_;
};

}  // namespace test
