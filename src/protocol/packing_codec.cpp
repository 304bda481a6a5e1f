/*
 * Implements streaming body stages: each one takes Write calls of any size, transforms the bytes
 * and passes the result to a ByteSink, then Finish flushes and checks that the content ended
 * properly. The bzip2 encoder cuts the content into fixed chunks compressed independently, on
 * worker threads when more than one is allowed. The chunks are written in submission order as
 * concatenated streams. The bzip2 decoder runs one bz_stream per stream and starts a fresh one at
 * each stream end. zlib uses a single deflate or inflate stream through a 64 KiB output buffer.
 * MakeEncoder and MakeDecoder choose a stage by method, and any method other than bzip2 or zlib
 * passes bytes through unchanged.
 */
#include "protocol/packing_codec.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <deque>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace kx::protocol {
namespace {

// Output buffer of the decoders and the zlib encoder; each library call fills at most this much
// before it is handed to the sink.
constexpr size_t kOutBuffer = 64 * 1024;

// Malformed input is reported as kDamaged, apart from the kIo used when a library fails to start
// or to compress.
PackStatus Damaged(const std::string& what) {
  return PackStatus(PackError::kDamaged, "damaged content: " + what);
}

// Pass-through stage for stored content; zero-size writes are not forwarded and Finish has nothing
// to flush.
class StoredStage : public ByteStage {
 public:
  explicit StoredStage(ByteSink* out) : out_(out) {}
  PackStatus Write(const uint8_t* data, size_t size) override {
    return size == 0 ? PackStatus::Ok() : out_->Write(data, size);
  }
  PackStatus Finish() override { return PackStatus::Ok(); }

 private:
  ByteSink* out_;
};

// ---- bzip2 ----

std::string CompressChunk(std::string chunk, int block100k) {
  // Capacity is the input plus 1% plus 600 bytes; for example, an 899000-byte chunk gets 899000 +
  // 8990 + 600 = 908590. The call then sets size to the bytes it wrote.
  unsigned int size =
      static_cast<unsigned int>(chunk.size() + chunk.size() / 100 + 600);
  std::string out(size, '\0');
  const int rc = BZ2_bzBuffToBuffCompress(
      out.data(), &size, chunk.data(), static_cast<unsigned int>(chunk.size()),
      block100k, 0, 0);
  // Emit treats the empty string as a compression failure.
  if (rc != BZ_OK) return std::string();  // only on out of memory
  out.resize(size);
  return out;
}

class Bzip2Encoder : public ByteStage {
 public:
  // threads 0 means one per hardware thread, and at least 1 when hardware_concurrency reports 0.
  Bzip2Encoder(int block100k, ByteSink* out, unsigned threads)
      : block100k_(block100k),
        chunk_size_(Bzip2ChunkSize(block100k)),
        out_(out),
        threads_(threads != 0
                     ? threads
                     : std::max(1u, std::thread::hardware_concurrency())) {
    pending_.reserve(chunk_size_);
  }
  // Waits for chunk jobs still running, such as those left behind when an error return stopped
  // draining.
  ~Bzip2Encoder() override {
    for (auto& f : running_) f.wait();
  }

  PackStatus Write(const uint8_t* data, size_t size) override {
    while (size > 0) {
      // Each pass tops pending_ up to chunk_size_. At block size 9 (899000-byte chunks), one
      // 1000000-byte write submits one chunk and leaves 101000 bytes pending.
      const size_t take = std::min(size, chunk_size_ - pending_.size());
      pending_.append(reinterpret_cast<const char*>(data), take);
      data += take;
      size -= take;
      if (pending_.size() == chunk_size_) {
        if (PackStatus s = Submit(); !s) return s;
      }
    }
    return PackStatus::Ok();
  }

  PackStatus Finish() override {
    // An empty content still gets one (empty) stream.
    if (!pending_.empty() || chunks_ == 0) {
      if (PackStatus s = Submit(); !s) return s;
    }
    // Futures are drained from the front, which keeps the streams in content order.
    while (!running_.empty()) {
      if (PackStatus s = Drain(); !s) return s;
    }
    return PackStatus::Ok();
  }

 private:
  PackStatus Submit() {
    ++chunks_;
    // pending_ is reassigned after the move because a moved-from string has no guaranteed
    // contents.
    std::string chunk = std::move(pending_);
    pending_ = std::string();
    // With one thread the chunk is compressed inline and written at once, with no futures.
    if (threads_ == 1) {
      return Emit(CompressChunk(std::move(chunk), block100k_));
    }
    pending_.reserve(chunk_size_);
    running_.push_back(std::async(std::launch::async, CompressChunk,
                                  std::move(chunk), block100k_));
    // This bounds memory and work in flight: after a submit, fewer than threads_ chunks are still
    // running. With threads_ 4, the fourth submit first waits for and writes the oldest chunk.
    while (running_.size() >= threads_) {
      if (PackStatus s = Drain(); !s) return s;
    }
    return PackStatus::Ok();
  }
  // get blocks until the oldest chunk is done, so later chunks finishing first are not written out
  // of order.
  PackStatus Drain() {
    std::string done = running_.front().get();
    running_.pop_front();
    return Emit(done);
  }
  PackStatus Emit(const std::string& stream) {
    if (stream.empty()) {
      return PackStatus(PackError::kIo, "bzip2 compression failed");
    }
    return out_->Write(reinterpret_cast<const uint8_t*>(stream.data()),
                       stream.size());
  }

  int block100k_;
  size_t chunk_size_;
  ByteSink* out_;
  unsigned threads_;
  std::string pending_;
  std::deque<std::future<std::string>> running_;
  // Counts submitted chunks, so Finish can tell that no stream has been written yet.
  uint64_t chunks_ = 0;
};

class Bzip2Decoder : public ByteStage {
 public:
  explicit Bzip2Decoder(ByteSink* out) : out_(out), buffer_(kOutBuffer) {}
  ~Bzip2Decoder() override {
    if (in_stream_) BZ2_bzDecompressEnd(&strm_);
  }

  PackStatus Write(const uint8_t* data, size_t size) override {
    while (size > 0) {
      // A decompressor starts at the first byte after the previous stream's end; this is how
      // concatenated streams are decoded one after another.
      if (!in_stream_) {
        strm_ = bz_stream{};
        if (BZ2_bzDecompressInit(&strm_, 0, 0) != BZ_OK) {
          return PackStatus(PackError::kIo, "bzip2 decoder start failed");
        }
        in_stream_ = true;
        ++streams_;
      }
      strm_.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
      // avail_in is an unsigned int, so input is offered in pieces of at most 1 GiB and the outer
      // loop takes up the rest.
      strm_.avail_in =
          static_cast<unsigned int>(std::min<size_t>(size, 1u << 30));
      const unsigned int offered = strm_.avail_in;
      // Starting one above offered stops the first pass from being taken for a stall.
      unsigned int before_in = offered + 1;
      bool ended = false;
      for (;;) {
        strm_.next_out = buffer_.data();
        strm_.avail_out = static_cast<unsigned int>(buffer_.size());
        const int rc = BZ2_bzDecompress(&strm_);
        if (rc != BZ_OK && rc != BZ_STREAM_END) {
          return Damaged("bzip2 data error");
        }
        const size_t produced = buffer_.size() - strm_.avail_out;
        // A stall is a pass that neither consumed input nor produced output; it is reported
        // instead of looping forever.
        if (rc == BZ_OK && produced == 0 && strm_.avail_in == before_in) {
          return Damaged("bzip2 decoder stalled");
        }
        before_in = strm_.avail_in;
        if (produced > 0) {
          PackStatus s = out_->Write(
              reinterpret_cast<const uint8_t*>(buffer_.data()), produced);
          if (!s) return s;
        }
        if (rc == BZ_STREAM_END) {
          ended = true;
          break;
        }
        // The loop leaves once all input is consumed and the buffer was not filled; a full buffer
        // may mean more output is waiting.
        if (strm_.avail_in == 0 && strm_.avail_out != 0) break;
      }
      // Only what this stream consumed is skipped, so bytes after a stream end remain for the next
      // iteration, which opens a new stream on them.
      const size_t used = offered - strm_.avail_in;
      data += used;
      size -= used;
      if (ended) {
        BZ2_bzDecompressEnd(&strm_);
        in_stream_ = false;
      }
    }
    return PackStatus::Ok();
  }

  PackStatus Finish() override {
    // Input that stops inside a stream, or that never began one, is rejected; an empty body is
    // therefore damaged for bzip2.
    if (in_stream_) return Damaged("bzip2 stream cut short");
    if (streams_ == 0) return Damaged("no bzip2 stream");
    return PackStatus::Ok();
  }

 private:
  ByteSink* out_;
  std::vector<char> buffer_;
  bz_stream strm_{};
  bool in_stream_ = false;
  uint64_t streams_ = 0;
};

// ---- zlib ----

class ZlibEncoder : public ByteStage {
 public:
  // A failed init is only recorded here and is reported by the first Write or Finish.
  ZlibEncoder(int level, ByteSink* out) : out_(out), buffer_(kOutBuffer) {
    ok_ = deflateInit(&strm_, level) == Z_OK;
  }
  ~ZlibEncoder() override {
    if (ok_) deflateEnd(&strm_);
  }
  PackStatus Write(const uint8_t* data, size_t size) override {
    return Run(data, size, Z_NO_FLUSH);
  }
  PackStatus Finish() override { return Run(nullptr, 0, Z_FINISH); }

 private:
  PackStatus Run(const uint8_t* data, size_t size, int flush) {
    if (!ok_) return PackStatus(PackError::kIo, "zlib encoder start failed");
    do {
      // Input goes in pieces of at most 1 GiB, and the flush mode applies only to the last piece.
      // Finish passes size 0, so the loop still runs once with Z_FINISH.
      const size_t take = std::min<size_t>(size, 1u << 30);
      strm_.next_in = const_cast<Bytef*>(data);
      strm_.avail_in = static_cast<uInt>(take);
      data += take;
      size -= take;
      const int mode = size == 0 ? flush : Z_NO_FLUSH;
      int rc;
      do {
        strm_.next_out = buffer_.data();
        strm_.avail_out = static_cast<uInt>(buffer_.size());
        rc = deflate(&strm_, mode);
        // Z_STREAM_ERROR is the only deflate result treated as a failure here.
        if (rc == Z_STREAM_ERROR) {
          return PackStatus(PackError::kIo, "zlib compression failed");
        }
        const size_t produced = buffer_.size() - strm_.avail_out;
        if (produced > 0) {
          if (PackStatus s = out_->Write(buffer_.data(), produced); !s) {
            return s;
          }
        }
      } while (strm_.avail_out == 0 ||
               (mode == Z_FINISH && rc != Z_STREAM_END));
    } while (size > 0);
    return PackStatus::Ok();
  }

  ByteSink* out_;
  std::vector<uint8_t> buffer_;
  z_stream strm_{};
  bool ok_ = false;
};

// Accepts exactly one zlib stream; any byte after its end is damage.
class ZlibDecoder : public ByteStage {
 public:
  explicit ZlibDecoder(ByteSink* out) : out_(out), buffer_(kOutBuffer) {
    ok_ = inflateInit(&strm_) == Z_OK;
  }
  ~ZlibDecoder() override {
    if (ok_) inflateEnd(&strm_);
  }
  PackStatus Write(const uint8_t* data, size_t size) override {
    if (!ok_) return PackStatus(PackError::kIo, "zlib decoder start failed");
    while (size > 0) {
      if (ended_) return Damaged("data after the zlib stream");
      const size_t take = std::min<size_t>(size, 1u << 30);
      strm_.next_in = const_cast<Bytef*>(data);
      strm_.avail_in = static_cast<uInt>(take);
      for (;;) {
        strm_.next_out = buffer_.data();
        strm_.avail_out = static_cast<uInt>(buffer_.size());
        const int rc = inflate(&strm_, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress was possible with these buffers; the loop breaks and
        // the stall check below decides.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
          return Damaged("zlib data error");
        }
        const size_t produced = buffer_.size() - strm_.avail_out;
        if (produced > 0) {
          if (PackStatus s = out_->Write(buffer_.data(), produced); !s) {
            return s;
          }
        }
        if (rc == Z_STREAM_END) {
          ended_ = true;
          break;
        }
        if (rc == Z_BUF_ERROR ||
            (strm_.avail_in == 0 && strm_.avail_out != 0)) {
          break;
        }
      }
      const size_t used = take - strm_.avail_in;
      // No input consumed and no stream end means the decoder cannot advance, and this is reported
      // rather than looping forever.
      if (used == 0 && !ended_) return Damaged("zlib decoder stalled");
      data += used;
      size -= used;
    }
    return PackStatus::Ok();
  }
  PackStatus Finish() override {
    // The stream must have reached its end marker; a body cut anywhere before it fails here.
    return ended_ ? PackStatus::Ok() : Damaged("zlib stream cut short");
  }

 private:
  ByteSink* out_;
  std::vector<uint8_t> buffer_;
  z_stream strm_{};
  bool ok_ = false;
  bool ended_ = false;
};

}  // namespace

// Block size 1 gives 99000-byte chunks and block size 9 gives 899000.
size_t Bzip2ChunkSize(int block100k) {
  // bzip2 holds a little under 100000 * n bytes per block after its first
  // run-length stage; stay clear of the limit so a chunk is one block.
  return static_cast<size_t>(block100k) * 100000 - 1000;
}

std::unique_ptr<ByteStage> MakeEncoder(PackMethod method, int level,
                                       ByteSink* out, unsigned threads) {
  // Out-of-range levels are clamped, so 0 becomes 1 and 12 becomes 9.
  level = std::clamp(level, 1, 9);
  switch (method) {
    case PackMethod::kBzip2:
      return std::make_unique<Bzip2Encoder>(level, out, threads);
    case PackMethod::kZlib:
      return std::make_unique<ZlibEncoder>(level, out);
    default:
      return std::make_unique<StoredStage>(out);
  }
}

std::unique_ptr<ByteStage> MakeDecoder(PackMethod method, ByteSink* out) {
  switch (method) {
    case PackMethod::kBzip2:
      return std::make_unique<Bzip2Decoder>(out);
    case PackMethod::kZlib:
      return std::make_unique<ZlibDecoder>(out);
    default:
      return std::make_unique<StoredStage>(out);
  }
}

}  // namespace kx::protocol
