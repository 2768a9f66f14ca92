/*
 * Maps zero-filled anonymous memory for pixels and unmaps it on destruction; a non-null data_
 * marks ownership.
 */
#include "pixel_buffer.h"

#include <sys/mman.h>

namespace stage::detail {

PixelBuffer::PixelBuffer(int w, int h) {
  size_t n = size_t(w) * size_t(h) * 4;
  // A negative side wraps in the unsigned n, so this return must precede mmap.
  if (w <= 0 || h <= 0) return;
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  data_ = static_cast<Uint32*>(p);
  w_ = w;
  h_ = h;
}

PixelBuffer::~PixelBuffer() {
  if (data_) munmap(data_, bytes());
}

PixelBuffer::PixelBuffer(PixelBuffer&& o) noexcept : data_(o.data_), w_(o.w_), h_(o.h_) { o.data_ = nullptr; }

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& o) noexcept {
  if (this != &o) {
    // Comes before w_ and h_ change, as bytes() takes the old mapping's length from them.
    if (data_) munmap(data_, bytes());
    data_ = o.data_;
    w_ = o.w_;
    h_ = o.h_;
    o.data_ = nullptr;
  }
  return *this;
}

}  // namespace stage::detail
