// A block of ARGB8888 pixels of its own.
#pragma once
#include <SDL_stdinc.h>

#include <cstddef>

namespace stage::detail {

// Pixels decoded off the main thread, in memory mapped for them alone, so that they go back to
// the system the moment they are freed (worker threads' malloc arenas would keep them).
class PixelBuffer {
 public:
  PixelBuffer() = default;
  PixelBuffer(int w, int h);  // empty() when the memory cannot be had
  ~PixelBuffer();
  PixelBuffer(PixelBuffer&& o) noexcept;
  PixelBuffer& operator=(PixelBuffer&& o) noexcept;
  bool empty() const { return data_ == nullptr; }
  Uint32* row(int y) const { return data_ + size_t(y) * size_t(w_); }
  int width() const { return w_; }
  int height() const { return h_; }
  int pitch() const { return w_ * 4; }
  const void* pixels() const { return data_; }
  size_t bytes() const { return size_t(w_) * size_t(h_) * 4; }

 private:
  Uint32* data_ = nullptr;
  int w_ = 0, h_ = 0;
};

}  // namespace stage::detail
