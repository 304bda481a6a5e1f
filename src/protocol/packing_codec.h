// Packed containers: streaming stages of a container's body — bzip2
// (parallel, multi-stream), zlib and stored encoders and decoders, and the
// byte sinks they write to. Memory use does not grow with the content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "protocol/container_format.h"
#include "protocol/packing_status.h"

namespace kx::protocol {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual PackStatus Write(const uint8_t* data, size_t size) = 0;
};

// A stage that transforms bytes and writes the result to a sink.
class ByteStage {
 public:
  virtual ~ByteStage() = default;
  virtual PackStatus Write(const uint8_t* data, size_t size) = 0;
  // Flushes everything; no Write after it.
  virtual PackStatus Finish() = 0;
};

// Bytes of content per bzip2 stream at block size `block100k` (1..9).
size_t Bzip2ChunkSize(int block100k);

// An encoder for `method`. `level` is 1..9 (bzip2 block size in 100k, zlib
// level). bzip2 splits the content into independent chunks compressed on up
// to `threads` threads (0: one per core) and written in order as one
// standard multi-stream bzip2 file.
std::unique_ptr<ByteStage> MakeEncoder(PackMethod method, int level,
                                       ByteSink* out, unsigned threads = 0);

// A decoder for `method`; bzip2 accepts any number of concatenated streams.
// The input must end exactly at the end of the last stream.
std::unique_ptr<ByteStage> MakeDecoder(PackMethod method, ByteSink* out);

}  // namespace kx::protocol
