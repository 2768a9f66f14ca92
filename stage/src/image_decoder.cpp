/*
 * Decodes PNG files into ARGB pixels, either as a padded buffer or row by row into a sink, and
 * runs such decodes on worker threads. The libpng helpers report errors by a jump back into the
 * function that reads the file, which turns them into a message and a failed result. submit()
 * queues jobs under one mutex, work() decodes them with the mutex released, and collect() hands
 * over the results. The bytes reserved by a job count against a shared budget until its result is
 * collected, so callers must keep collecting for queued work to go on.
 */
#include "image_decoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace stage::detail {

// Reads the header alone, without decoding. On false, w and h are left as they were.
bool pngSize(const std::string& file, int& w, int& h) {
  // Signature (8 bytes), then the IHDR chunk: length (4), type (4), width and height (4 each).
  unsigned char head[24];
  SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
  if (!rw) return false;
  bool full = SDL_RWread(rw, head, 1, sizeof head) == sizeof head;
  SDL_RWclose(rw);
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!full || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
  // PNG stores numbers with the highest byte first: bytes 0, 0, 1, 44 give 256 + 44 = 300.
  auto be32 = [&](int at) {
    return (Uint32(head[at]) << 24) | (Uint32(head[at + 1]) << 16) | (Uint32(head[at + 2]) << 8) | head[at + 3];
  };
  Uint32 pw = be32(16), ph = be32(20);
  if (pw == 0 || ph == 0 || pw > 65535 || ph > 65535) return false;
  w = int(pw);
  h = int(ph);
  return true;
}

// Returns a new surface that the caller must free, or null on failure; s itself is not freed. With
// no padding the converted copy is returned directly.
SDL_Surface* paddedArgbCopy(SDL_Surface* s, int pad) {
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!argb || pad == 0) return argb;
  int w = argb->w, h = argb->h;
  SDL_Surface* p = SDL_CreateRGBSurfaceWithFormat(0, w + 2 * pad, h + 2 * pad, 32, SDL_PIXELFORMAT_ARGB8888);
  if (p) {
    auto src = [&](int y) {
      // Rows beyond the picture repeat its nearest edge row: with a pad of 2 and height 10, rows
      // -2 and -1 read row 0, and rows 10 and 11 read row 9.
      y = std::clamp(y, 0, h - 1);
      return reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
    };
    for (int y = 0; y < p->h; ++y) {
      const Uint32* from = src(y - pad);
      Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(p->pixels) + y * p->pitch);
      std::fill(row, row + pad, from[0]);
      std::memcpy(row + pad, from, size_t(w) * 4);
      std::fill(row + pad + w, row + p->w, from[w - 1]);
    }
  }
  SDL_FreeSurface(argb);
  return p;
}

namespace {

// libpng's errors: the message is kept for the log (not printed) and decoding stops; warnings
// (a chunk it does not know, say) are not errors.
void keepError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  // libpng requires that its error handler does not return. This jumps to the setjmp in readPng or
  // readPngByRow, which frees the reader.
  png_longjmp(png, 1);
}
void ignoreWarning(png_structp, png_const_charp) {}

// Sets libpng up to give rows of ARGB8888 (blue, green, red, alpha in memory) whatever the
// file's colour type, depth or interlacing; the number of interlace passes.
int argbRows(png_structp png, png_infop info) {
  // The order matters: the header must be read before the conversions are chosen, and
  // png_read_update_info must follow them so that the row size checked below is that of the
  // converted rows.
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparency) png_set_tRNS_to_alpha(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Each pixel must end up as four bytes. A file with neither an alpha channel nor a tRNS chunk
  // gets an opaque fourth byte; otherwise the alpha is already there.
  if (!(type & PNG_COLOR_MASK_ALPHA) && !transparency) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Stops before a row is written if the converted size is not as the buffers assume: a width of
  // 100 must give 400 bytes a row.
  if (w > 65535 || h > 65535 || png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unexpected layout");
  return passes;
}

// On failure whatever was created is destroyed here, so callers need to check the returned pointer
// alone.
png_structp newReader(std::string* error, png_infop* info) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, keepError, ignoreWarning);
  *info = png ? png_create_info_struct(png) : nullptr;
  if (!*info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "out of memory";
    return nullptr;
  }
  return png;
}

// Reads an open PNG file with libpng into *out. The buffers live with the caller: after libpng's
// error jump only objects that were not changed since setjmp may be relied on.
bool readPng(FILE* f, int pad, PixelBuffer* out, std::vector<png_bytep>* rows, std::string* error) {
  png_infop info = nullptr;
  png_structp png = newReader(error, &info);
  if (!png) return false;
  // Set before any reading, since every libpng error from here on, including the png_error call
  // below, needs this place to land.
  if (setjmp(png_jmpbuf(png))) {  // keepError lands here
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  argbRows(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  *out = PixelBuffer(int(w) + 2 * pad, int(h) + 2 * pad);
  if (out->empty()) png_error(png, "out of memory");
  rows->resize(h);
  // Row 0 with a pad of 2 points at row 2, column 2 of the buffer, so libpng leaves the border
  // unwritten. Having all rows at hand also lets png_read_image combine interlace passes.
  for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = reinterpret_cast<png_bytep>(out->row(int(y) + pad) + pad);
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Interlaced is kept apart from Failed because the file may still be decoded as a whole.
enum class RowsRead { Done, Failed, Interlaced };

// Reads an open, not interlaced PNG file a row at a time into *row, handing each to `sink`
// (after sink.start); as readPng, the buffer lives with the caller.
RowsRead readPngByRow(FILE* f, PngRowSink& sink, std::vector<Uint32>* row, std::string* error) {
  png_infop info = nullptr;
  png_structp png = newReader(error, &info);
  if (!png) return RowsRead::Failed;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return RowsRead::Failed;
  }
  png_init_io(png, f);
  // Decided before sink.start, so the caller can start the same sink afresh with the whole
  // picture.
  if (argbRows(png, info) > 1) {  // each pass would need the rows of the one before
    png_destroy_read_struct(&png, &info, nullptr);
    return RowsRead::Interlaced;
  }
  int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
  if (!sink.start(w, h)) png_error(png, "out of memory");
  row->resize(size_t(w));
  for (int y = 0; y < h; ++y) {
    png_read_row(png, reinterpret_cast<png_bytep>(row->data()), nullptr);
    // The buffer is reused for the next row, so the sink must use or copy the pixels before
    // returning. An error in a later row comes after earlier ones were delivered, so a failed
    // result means the sink holds a partial picture.
    sink.row(y, row->data());
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return RowsRead::Done;
}

}  // namespace

// Decodes straight into the middle of the padded pixels (blue, green, red, alpha in memory), then
// copies the edge rows and columns out into the border: one buffer per image, no conversion pass.
PixelBuffer decodePng(const std::string& file, int pad, std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) {
    error = "cannot open the file";
    return {};
  }
  PixelBuffer out;
  std::vector<png_bytep> rows;
  if (!readPng(f.get(), pad, &out, &rows, &error)) return {};
  int ow = out.width(), oh = out.height(), w = ow - 2 * pad, h = oh - 2 * pad;
  // The sides are filled before the top and bottom rows are copied, so those full-width copies
  // bring the corners along.
  for (int y = pad; y < pad + h; ++y) {
    Uint32* r = out.row(y);
    std::fill(r, r + pad, r[pad]);
    std::fill(r + pad + w, r + ow, r[pad + w - 1]);
  }
  for (int y = 0; y < pad; ++y) {
    std::memcpy(out.row(y), out.row(pad), size_t(ow) * 4);
    std::memcpy(out.row(oh - 1 - y), out.row(oh - 1 - pad), size_t(ow) * 4);
  }
  return out;
}

bool readPngRows(const std::string& file, PngRowSink& sink, std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) {
    error = "cannot open the file";
    return false;
  }
  std::vector<Uint32> row;
  RowsRead read = readPngByRow(f.get(), sink, &row, &error);
  // Done and Failed are final; an interlaced file is decoded again from its start, unpadded, and
  // its finished rows are passed on.
  if (read != RowsRead::Interlaced) return read == RowsRead::Done;
  PixelBuffer whole = decodePng(file, 0, error);
  if (whole.empty()) return false;
  if (!sink.start(whole.width(), whole.height())) {
    error = "out of memory";
    return false;
  }
  for (int y = 0; y < whole.height(); ++y) sink.row(y, whole.row(y));
  return true;
}

// Packs each row as it arrives, so a file without interlacing needs one unpacked row at a time and
// not a full-size buffer. On failure the partly filled sink is discarded.
PackedPixels decodePngPacked(const std::string& file, std::string& error) {
  struct Sink final : PngRowSink {
    PackedPixels px;
    bool start(int w, int h) override { return px.start(w, h); }
    void row(int, const Uint32* p) override { px.addRow(p); }
  } sink;
  if (!readPngRows(file, sink, error)) return {};
  return std::move(sink.px);
}

ImageDecoder::ImageDecoder(int threads, size_t bytesInFlight) : budget_(bytesInFlight) {
  for (int k = 0; k < std::max(1, threads); ++k) workers_.emplace_back([this] { work(); });
}

// Jobs not yet begun are dropped, while a decode under way runs to its end before join returns.
ImageDecoder::~ImageDecoder() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    jobs_.clear();
  }
  jobReady_.notify_all();
  for (auto& t : workers_) t.join();
}

void ImageDecoder::submit(std::uint64_t id, std::string file, int w, int h, int pad, bool packed) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The reservation is the padded size at four bytes a pixel: 100 x 50 with a pad of 2 is 104 *
    // 54 * 4 = 22464 bytes. It rests on the size the caller gives, and packed jobs reserve at the
    // same rate.
    jobs_.push_back({id, std::move(file), pad, size_t(w + 2 * pad) * size_t(h + 2 * pad) * 4, packed});
  }
  jobReady_.notify_one();
}

std::vector<ImageDecoder::Decoded> ImageDecoder::collect(bool wait) {
  std::vector<Decoded> out;
  {
    std::unique_lock<std::mutex> lock(mu_);
    // Also ends when nothing is queued or running, so waiting on an idle decoder returns an empty
    // list and does not hang.
    if (wait) jobDone_.wait(lock, [this] { return !done_.empty() || (jobs_.empty() && running_ == 0); });
    out.swap(done_);
    // Given back here and not when decoding ends, because finished pictures still occupy memory
    // until they are taken.
    for (const auto& d : out) inFlight_ -= d.reserved;
  }
  jobReady_.notify_all();  // room for more decodes
  return out;
}

// The test takes coordinates of the picture without its border, hence the shift by pad; the top
// byte of a pixel is its alpha.
SDL_Rect transparentMiddle(const PixelBuffer& px, int pad) {
  return middleRect(px.width() - 2 * pad, px.height() - 2 * pad,
                    [&px, pad](int x, int y) { return (px.row(y + pad)[x + pad] >> 24) == 0; });
}

void ImageDecoder::work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // Only the front job is tested, so jobs start in the order submitted, and a large one waiting
    // for room holds back smaller ones behind it.
    jobReady_.wait(lock, [this] { return stopping_ || (!jobs_.empty() && fits(jobs_.front())); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Raised under the same lock that removes the job; otherwise collect() could see no jobs and
    // none running, and stop waiting too soon.
    ++running_;
    inFlight_ += job.bytes;
    lock.unlock();
    Decoded d;
    d.id = job.id;
    d.reserved = job.bytes;
    if (job.packed) {
      d.packed = decodePngPacked(job.file, d.error);
      if (!d.packed.empty()) {
        d.clearMiddle = transparentMiddle(d.packed);
        // Each further search is made only if the ones before it found nothing, so at most one of
        // the three middles is set.
        if (d.clearMiddle.w == 0) d.evenMiddle = evenMiddle(d.packed);
        if (d.clearMiddle.w == 0 && d.evenMiddle.w == 0) d.evenRowsMiddle = evenRowsMiddle(d.packed);
      }
    } else {
      d.pixels = decodePng(job.file, job.pad, d.error);
      if (!d.pixels.empty()) d.clearMiddle = transparentMiddle(d.pixels, job.pad);
    }
    lock.lock();
    --running_;
    // A failed decode is queued too, with its error and its reservation, so the caller hears of it
    // and collect() can return the bytes.
    done_.push_back(std::move(d));
    jobDone_.notify_all();
  }
}

}  // namespace stage::detail
