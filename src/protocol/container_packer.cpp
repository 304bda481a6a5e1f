/*
 * Writes and reads one-item containers laid out as a plain header, then a body holding the encoded
 * content followed by an item trailer, then an HMAC-SHA256 tag over header and body. When writing,
 * the source file passes through an encoder, then CryptSink (CTR encryption when a cipher is set,
 * plus a byte count), then MacSink and FdSink into the file; the tag is written past the MAC. When
 * reading, VerifyOpened checks the key, the tag and the trailer first. ExtractOpened then decodes
 * the body into ContentSink, which bounds, sums and stores the content in a temporary file that is
 * renamed onto the target only after every check has passed. The packer is in one mode at a time:
 * Create, AddFile and Close write a container; Open, then ReadItemInfo, TestPassword or ExtractAll
 * read one; Create and Open each call Close first.
 */
#include "protocol/container_packer.h"

#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/seckey.h>
#include <cryptopp/sha.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/dos_time.h"
#include "common/host_text.h"
#include "protocol/cipher_table.h"
#include "protocol/packing_codec.h"

namespace kx::protocol {
namespace {

// Size of the heap buffer used by each copy loop (packing, authentication and extraction), 256 KiB
// per pass.
constexpr size_t kIoBuffer = 256 * 1024;

// Builds a kIo status from a caller message and an errno value, for example "write failed: "
// followed by the system text for that error.
PackStatus IoError(const std::string& what, int err) {
  return PackStatus(PackError::kIo, what + ": " + ErrnoText(err));
}

// Keeps what follows the last '/', or the whole path when it has none. "/tmp/a/b.txt" gives
// "b.txt", and a path ending in '/' gives an empty name, which IsPlainItemName then judges.
std::string PlainNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Maps the level setting to the encoder's numeric parameter: kFastest gives 1, kNormal gives 6,
// and both kMaximum and kNone fall to 9; kNone selects the stored method in WriteContainer anyway.
int LevelParameter(PackLevel level) {
  switch (level) {
    case PackLevel::kFastest:
      return 1;
    case PackLevel::kNormal:
      return 6;
    default:
      return 9;
  }
}

// Last sink in the write chain: hands every byte to the descriptor with WriteAll and turns a
// failed write into a kIo status.
class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  PackStatus Write(const uint8_t* data, size_t size) override {
    if (!WriteAll(fd_, data, size)) return IoError("write failed", errno);
    return PackStatus::Ok();
  }

 private:
  int fd_;
};

// Feeds each chunk to an HMAC-SHA256 keyed with 32 bytes before forwarding it, so the tag covers
// the header and body in the order they were written; Final is called once, after the last Write.
class MacSink : public ByteSink {
 public:
  MacSink(ByteSink* out, const uint8_t* key) : out_(out), mac_(key, 32) {}
  PackStatus Write(const uint8_t* data, size_t size) override {
    mac_.Update(data, size);
    return out_->Write(data, size);
  }
  void Final(uint8_t* tag) { mac_.Final(tag); }

 private:
  ByteSink* out_;
  CryptoPP::HMAC<CryptoPP::SHA256> mac_;
};

// Encrypts (when a cipher is given) and counts what passes.
class CryptSink : public ByteSink {
 public:
  CryptSink(ByteSink* out, CryptoPP::SymmetricCipher* cipher)
      : out_(out), cipher_(cipher) {}
  // The plaintext size is counted before encryption, and CTR output has the same length, so count_
  // equals the bytes sent onward. Encryption runs through the fixed 16 KiB buffer in pieces, so a
  // 40 KiB write goes out as 16, 16 and 8 KiB, and the loop stops at the first failed forward.
  PackStatus Write(const uint8_t* data, size_t size) override {
    count_ += size;
    if (cipher_ == nullptr) return out_->Write(data, size);
    while (size > 0) {
      const size_t take = std::min(size, sizeof buffer_);
      cipher_->ProcessData(buffer_, data, take);
      if (PackStatus s = out_->Write(buffer_, take); !s) return s;
      data += take;
      size -= take;
    }
    return PackStatus::Ok();
  }
  uint64_t count() const { return count_; }

 private:
  ByteSink* out_;
  CryptoPP::SymmetricCipher* cipher_;
  uint8_t buffer_[16 * 1024];
  uint64_t count_ = 0;
};

// The decoded content: counted against the size the trailer announced,
// summed with CRC-32 and written to the temporary file.
class ContentSink : public ByteSink {
 public:
  ContentSink(int fd, uint64_t limit) : fd_(fd), limit_(limit) {}
  PackStatus Write(const uint8_t* data, size_t size) override {
    // The test is written as limit_ - count_ rather than count_ + size so it cannot overflow;
    // count_ never passes limit_, so the subtraction stays non-negative. With a limit of 100 and
    // 90 already counted, a 20-byte write fails.
    if (size > limit_ - count_) {
      return PackStatus(PackError::kDamaged,
                        "content larger than the container announces");
    }
    count_ += size;
    crc_ = crc32_z(crc_, data, size);
    if (!WriteAll(fd_, data, size)) return IoError("write failed", errno);
    return PackStatus::Ok();
  }
  uint64_t count() const { return count_; }
  uint32_t crc() const { return static_cast<uint32_t>(crc_); }

 private:
  int fd_;
  uint64_t limit_;
  uint64_t count_ = 0;
  // Starts from zlib's initial CRC value, the same start WriteContainer uses, so equal content
  // gives equal sums.
  uLong crc_ = crc32_z(0, nullptr, 0);
};

}  // namespace

Packer::Packer() : keys_(std::make_unique<CipherKeyCache>()) {}

// Only drops an open reader. A container that is still being created is not written here; only
// Close writes it.
Packer::~Packer() {
  if (mode_ == Mode::kReading) reader_.Reset();
  mode_ = Mode::kIdle;
  // Do not let the key text outlive the packer in freed memory.
  CryptoPP::SecureWipeBuffer(password_.data(), password_.size());
}

// An index of -1 turns encryption off. Any other index must exist in the cipher table, and an
// unknown index leaves the previous setting unchanged.
PackStatus Packer::SetCipher(int index) {
  if (index != -1 && FindCipher(index) == nullptr) {
    return PackStatus(PackError::kUsage,
                      "unknown cipher index " + std::to_string(index));
  }
  cipher_ = index;
  return PackStatus::Ok();
}

// Close runs first, so a container still being created with an added file is written to its old
// path before this one starts. That write's status is not returned here, and an empty path then
// leaves the packer idle.
PackStatus Packer::Create(std::string archive_path) {
  Close();
  if (archive_path.empty()) {
    return PackStatus(PackError::kUsage, "no container file name");
  }
  archive_path_ = std::move(archive_path);
  added_path_.reset();
  mode_ = Mode::kCreating;
  return PackStatus::Ok();
}

// Only one AddFile per container: a second call fails with kUsage even when the path is the same.
// The name check applies to the plain name only, so `path` may include directories.
PackStatus Packer::AddFile(std::string path) {
  if (mode_ != Mode::kCreating) {
    return PackStatus(PackError::kUsage, "no container is being created");
  }
  if (added_path_) {
    return PackStatus(PackError::kUsage, "a container holds one item");
  }
  const std::string name = PlainNameOf(path);
  if (!IsPlainItemName(name)) {
    return PackStatus(PackError::kBadName,
                      "not a plain file name: \"" + name + "\"");
  }
  added_path_ = std::move(path);
  return PackStatus::Ok();
}

// Writes only when a creation has an added file, so Create without AddFile leaves nothing on disk.
// State is reset whatever WriteContainer returned, so a second Close never writes again.
PackStatus Packer::Close() {
  PackStatus status;
  if (mode_ == Mode::kCreating && added_path_) status = WriteContainer();
  reader_.Reset();
  header_.reset();
  added_path_.reset();
  mode_ = Mode::kIdle;
  return status;
}

PackStatus Packer::WriteContainer() {
  const std::filesystem::path source_path = kx::HostPath(*added_path_);
  HostFile source(::open(source_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) {
    return IoError("cannot open \"" + *added_path_ + "\"", errno);
  }
  struct stat st {};
  if (::fstat(source.fd(), &st) != 0) {
    return IoError("cannot read \"" + *added_path_ + "\"", errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return PackStatus(PackError::kIo,
                      "not a regular file: \"" + *added_path_ + "\"");
  }
  // The size is checked here from fstat and again while reading, since the file can grow between
  // the two.
  if (static_cast<uint64_t>(st.st_size) > kMaxItemSize) {
    return PackStatus(
        PackError::kTooLarge,
        "file too large for a container: \"" + *added_path_ + "\"");
  }

  ContainerHeader h;
  h.name = PlainNameOf(*added_path_);
  // kNone stores the content whatever the algorithm setting; otherwise the algorithm picks zlib or
  // bzip2.
  h.method = level_ == PackLevel::kNone           ? PackMethod::kStored
             : algorithm_ == PackAlgorithm::kZlib ? PackMethod::kZlib
                                                  : PackMethod::kBzip2;
  h.level = static_cast<uint8_t>(level_);
  h.attributes = kAttrArchive;
  // The read-only attribute follows the owner write bit, the same rule DosAttributes uses for the
  // lists.
  if ((st.st_mode & S_IWUSR) == 0) h.attributes |= kAttrReadOnly;
  // The DOS value packs the date in the high 16 bits and the time in the low 16; the header stores
  // them as separate fields.
  const uint32_t dos = kx::ToDosDateTime(st.st_mtime);
  h.dos_date = static_cast<uint16_t>(dos >> 16);
  h.dos_time = static_cast<uint16_t>(dos & 0xFFFF);

  // An unencrypted container is still tagged, using the fixed kIntegrityKey, so damage is detected
  // in both kinds.
  std::array<uint8_t, 32> mac_key;
  std::memcpy(mac_key.data(), kIntegrityKey, 32);
  std::unique_ptr<CryptoPP::SymmetricCipher> cipher;
  if (cipher_ >= 0) {
    h.encrypted = true;
    h.cipher = cipher_;
    h.kdf_iterations = keys_->iterations();
    h.salt = keys_->salt();
    // Each container gets a fresh nonce, which the derived cipher key also depends on. The salt
    // and iteration count come from the key cache, so repeated containers reuse one derivation.
    RandomBytes(h.nonce.data(), h.nonce.size());
    const auto derived = keys_->Get(password_, h.salt, h.kdf_iterations);
    h.key_check = derived->key_check;
    mac_key = derived->mac_key;
    auto cipher_key = derived->CipherKey(h.cipher, h.nonce.data());
    cipher = MakeCtrCipher(h.cipher, cipher_key.data(), h.nonce.data());
    // The raw cipher key is wiped as soon as the cipher object has been built from it.
    CryptoPP::SecureWipeArray(cipher_key.data(), cipher_key.size());
  }

  const std::filesystem::path archive = kx::HostPath(archive_path_);
  // Opened without O_TRUNC and with O_NOFOLLOW. The target is truncated only after the identity
  // check below, and a symbolic link at the archive path makes the open fail.
  HostFile out(::open(archive.c_str(),
                      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out.valid()) {
    return IoError("cannot create \"" + archive_path_ + "\"", errno);
  }
  // Never truncate the file being packed.
  struct stat out_stat {};
  if (::fstat(out.fd(), &out_stat) != 0) {
    return IoError("cannot create \"" + archive_path_ + "\"", errno);
  }
  // The same device and inode means the archive path names the source itself, for example through
  // a hard link. Returning before truncation leaves the source intact, and nothing is unlinked
  // here.
  if (out_stat.st_dev == st.st_dev && out_stat.st_ino == st.st_ino) {
    return PackStatus(PackError::kUsage,
                      "the container would overwrite the file it packs");
  }
  if (::ftruncate(out.fd(), 0) != 0) {
    return IoError("cannot create \"" + archive_path_ + "\"", errno);
  }
  // Every failure after truncation closes and removes the partial container, so no half-written
  // file is left behind.
  const auto fail = [&](PackStatus s) {
    out.Reset();
    ::unlink(archive.c_str());
    return s;
  };

  FdSink file_sink(out.fd());
  MacSink mac(&file_sink, mac_key.data());
  const std::string header_bytes = SerializeHeader(h);
  // The header passes through the MAC but not the cipher, so Open can read it while the tag still
  // covers it.
  if (PackStatus s =
          mac.Write(reinterpret_cast<const uint8_t*>(header_bytes.data()),
                    header_bytes.size());
      !s) {
    return fail(s);
  }
  // Encoded bytes flow from the encoder to CryptSink, then MacSink, then the file, so the tag
  // covers the ciphertext rather than the plaintext.
  CryptSink body(&mac, cipher.get());
  auto encoder = MakeEncoder(h.method, LevelParameter(level_), &body);

  std::vector<uint8_t> buffer(kIoBuffer);
  uint64_t total = 0;
  uLong crc = crc32_z(0, nullptr, 0);
  for (;;) {
    // EINTR restarts the read; any other error, or passing the size limit, aborts and removes the
    // partial file.
    const ssize_t n = ::read(source.fd(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError("cannot read \"" + *added_path_ + "\"", errno));
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > kMaxItemSize) {
      return fail(PackStatus(
          PackError::kTooLarge,
          "file too large for a container: \"" + *added_path_ + "\""));
    }
    // The CRC and size are taken from the raw source bytes; these are the values ExtractOpened
    // compares after decoding.
    crc = crc32_z(crc, buffer.data(), static_cast<size_t>(n));
    if (PackStatus s = encoder->Write(buffer.data(), static_cast<size_t>(n));
        !s) {
      return fail(s);
    }
  }
  if (PackStatus s = encoder->Finish(); !s) return fail(s);
  encoder.reset();

  // At this point body.count() is the encoded body alone, since the trailer is not yet written.
  // The trailer then goes through the same cipher and continues the CTR keystream at that offset,
  // which VerifyOpened reproduces with Seek(body_size).
  ItemTrailer trailer{total, static_cast<uint32_t>(crc), body.count()};
  const auto trailer_bytes = SerializeTrailer(trailer);
  if (PackStatus s = body.Write(trailer_bytes.data(), trailer_bytes.size());
      !s) {
    return fail(s);
  }
  uint8_t tag[kTagSize];
  mac.Final(tag);
  // The tag goes straight to the file, bypassing the MAC it closes.
  if (PackStatus s = file_sink.Write(tag, sizeof tag); !s) return fail(s);
  // Close can report a deferred write error. errno is saved first because unlink may overwrite it.
  if (!out.Close()) {
    const int err = errno;
    ::unlink(archive.c_str());
    return IoError("cannot write \"" + archive_path_ + "\"", err);
  }
  // Header, body count (which now includes the trailer) and tag add up to the whole file size.
  archive_size_ = header_bytes.size() + body.count() + kTagSize;
  return PackStatus::Ok();
}

PackStatus Packer::Open(std::string archive_path) {
  Close();
  archive_path_ = std::move(archive_path);
  const std::filesystem::path archive = kx::HostPath(archive_path_);
  HostFile file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    return IoError("cannot open \"" + archive_path_ + "\"", errno);
  }
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) {
    return IoError("cannot read \"" + archive_path_ + "\"", errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return PackStatus(PackError::kIo,
                      "not a regular file: \"" + archive_path_ + "\"");
  }
  // Reads as many bytes as the largest header can take. A shorter file yields fewer bytes, and
  // ParseHeader judges what was read.
  std::string head(kFixedHeaderSize + kMaxItemNameSize, '\0');
  size_t got = 0;
  if (!ReadAt(file.fd(), 0, head.data(), head.size(), &got)) {
    return IoError("cannot read \"" + archive_path_ + "\"", errno);
  }
  head.resize(got);
  ContainerHeader h;
  if (PackStatus s = ParseHeader(head, &h); !s) return s;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // The smallest file accepted is the parsed header plus trailer plus tag with an empty body;
  // anything shorter is rejected before more is read.
  if (size < h.Size() + kTrailerSize + kTagSize) {
    return PackStatus(PackError::kDamaged, "container cut short");
  }
  archive_size_ = size;
  header_ = std::move(h);
  // The descriptor stays open in reader_ for VerifyOpened and ExtractOpened until Close.
  reader_ = std::move(file);
  mode_ = Mode::kReading;
  return PackStatus::Ok();
}

// Fails when no container is open or the name differs. Accepts any key for an unencrypted item;
// otherwise compares only the derived key check, so neither the tag nor the content is read.
bool Packer::TestPassword(std::string_view item_name, std::string_view key) {
  if (mode_ != Mode::kReading || !header_ || header_->name != item_name) {
    return false;
  }
  if (!header_->encrypted) return true;
  const auto derived = keys_->Get(key, header_->salt, header_->kdf_iterations);
  // VerifyBufsEqual compares in time that does not depend on where the bytes differ.
  return CryptoPP::VerifyBufsEqual(derived->key_check.data(),
                                   header_->key_check.data(), kCheckSize);
}

PackStatus Packer::VerifyOpened(ItemTrailer* trailer,
                                std::array<uint8_t, 32>* cipher_key) {
  if (mode_ != Mode::kReading || !header_) {
    return PackStatus(PackError::kUsage, "no container is open");
  }
  const ContainerHeader& h = *header_;
  std::array<uint8_t, 32> mac_key;
  std::memcpy(mac_key.data(), kIntegrityKey, 32);
  // A wrong password fails on the key check before the whole file is hashed. cipher_key is written
  // only for encrypted items.
  if (h.encrypted) {
    const auto derived = keys_->Get(password_, h.salt, h.kdf_iterations);
    if (!CryptoPP::VerifyBufsEqual(derived->key_check.data(),
                                   h.key_check.data(), kCheckSize)) {
      return PackStatus(PackError::kWrongKey,
                        "the key does not open \"" + h.name + "\"");
    }
    mac_key = derived->mac_key;
    *cipher_key = derived->CipherKey(h.cipher, h.nonce.data());
  }

  // Authenticate everything before the tag.
  const uint64_t tag_offset = archive_size_ - kTagSize;
  CryptoPP::HMAC<CryptoPP::SHA256> mac(mac_key.data(), mac_key.size());
  std::vector<uint8_t> buffer(kIoBuffer);
  // Hashes in buffer-sized pieces up to tag_offset; a file that shrank after Open shows up as a
  // short read.
  for (uint64_t offset = 0; offset < tag_offset;) {
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(buffer.size(), tag_offset - offset));
    if (!ReadExactAt(reader_.fd(), offset, buffer.data(), want)) {
      return PackStatus(PackError::kDamaged, "container cut short");
    }
    mac.Update(buffer.data(), want);
    offset += want;
  }
  uint8_t expected[kTagSize];
  uint8_t stored[kTagSize];
  mac.Final(expected);
  if (!ReadExactAt(reader_.fd(), tag_offset, stored, kTagSize) ||
      !CryptoPP::VerifyBufsEqual(expected, stored, kTagSize)) {
    return PackStatus(PackError::kDamaged,
                      "container authentication failed (damaged or forged)");
  }

  // After the header come the body, then the trailer, then the tag, so the body size follows from
  // the file size: a file of S bytes gives S - kTagSize - kTrailerSize - h.Size().
  const uint64_t body_size = tag_offset - kTrailerSize - h.Size();
  uint8_t raw[kTrailerSize];
  if (!ReadExactAt(reader_.fd(), tag_offset - kTrailerSize, raw, sizeof raw)) {
    return PackStatus(PackError::kDamaged, "container cut short");
  }
  if (h.encrypted) {
    auto cipher = MakeCtrCipher(h.cipher, cipher_key->data(), h.nonce.data());
    // The trailer was encrypted right after the body in one CTR stream, so the keystream is
    // advanced by body_size bytes before it is decrypted.
    cipher->Seek(body_size);
    cipher->ProcessData(raw, raw, sizeof raw);
  }
  *trailer = ParseTrailer(raw);
  // The trailer's own body size must match the one derived from the file length. A stored item
  // must also keep its size unchanged, and no item may exceed kMaxItemSize.
  if (trailer->body_size != body_size) {
    return PackStatus(PackError::kDamaged, "container sizes do not agree");
  }
  if (trailer->original_size > kMaxItemSize ||
      (h.method == PackMethod::kStored &&
       trailer->original_size != body_size)) {
    return PackStatus(PackError::kDamaged, "item size out of range");
  }
  return PackStatus::Ok();
}

// Runs the full authentication only to get the trailer; the cipher key it yields is wiped at once,
// on failure too.
PackStatus Packer::ReadItemInfo(ItemTrailer* trailer) {
  std::array<uint8_t, 32> cipher_key{};
  PackStatus s = VerifyOpened(trailer, &cipher_key);
  CryptoPP::SecureWipeArray(cipher_key.data(), cipher_key.size());
  return s;
}

PackStatus Packer::ExtractAll() {
  if (mode_ != Mode::kReading || !header_) {
    return PackStatus(PackError::kUsage, "no container is open");
  }
  return ExtractOpened();
}

PackStatus Packer::ExtractOpened() {
  const ContainerHeader& h = *header_;
  // Only a name that IsPlainItemName accepts is joined to the folder below, so the target is the
  // folder plus that name.
  if (!IsPlainItemName(h.name)) {
    return PackStatus(PackError::kBadName,
                      "item name is not a plain file name: \"" + h.name + "\"");
  }
  ItemTrailer trailer;
  std::array<uint8_t, 32> cipher_key{};
  PackStatus verified = VerifyOpened(&trailer, &cipher_key);
  if (!verified) return verified;
  std::unique_ptr<CryptoPP::SymmetricCipher> cipher;
  if (h.encrypted) {
    cipher = MakeCtrCipher(h.cipher, cipher_key.data(), h.nonce.data());
  }
  // The raw key is wiped once the cipher has been built from it.
  CryptoPP::SecureWipeArray(cipher_key.data(), cipher_key.size());

  // An empty base folder means the current directory.
  const std::filesystem::path folder = base_folder_.empty()
                                           ? std::filesystem::path(".")
                                           : kx::HostPath(base_folder_);
  struct stat folder_stat {};
  if (::stat(folder.c_str(), &folder_stat) != 0 ||
      !S_ISDIR(folder_stat.st_mode)) {
    return PackStatus(PackError::kIo,
                      "no such folder: \"" + base_folder_ + "\"");
  }
  // FreeSpace may return no value, and then this check is skipped.
  const auto free_space = FreeSpace(folder);
  if (free_space && *free_space < trailer.original_size) {
    return PackStatus(PackError::kTooLarge,
                      "not enough free space for \"" + h.name + "\"");
  }

  std::filesystem::path temp_path;
  HostFile temp;
  // CreateTempFile is given the target folder, and every failure below removes the temporary file.
  if (PackStatus s = CreateTempFile(folder, &temp_path, &temp); !s) return s;
  const auto fail = [&](PackStatus s) {
    temp.Reset();
    ::unlink(temp_path.c_str());
    return s;
  };

  // The limit is the authenticated original size, so a body that decodes to more fails on the
  // first excess write.
  ContentSink content(temp.fd(), trailer.original_size);
  auto decoder = MakeDecoder(h.method, &content);
  std::vector<uint8_t> buffer(kIoBuffer);
  // Reads only the body span recorded in the verified trailer and decrypts each chunk in place,
  // starting at keystream offset zero.
  const uint64_t body_end = h.Size() + trailer.body_size;
  for (uint64_t offset = h.Size(); offset < body_end;) {
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(buffer.size(), body_end - offset));
    if (!ReadExactAt(reader_.fd(), offset, buffer.data(), want)) {
      return fail(PackStatus(PackError::kDamaged, "container cut short"));
    }
    if (cipher) cipher->ProcessData(buffer.data(), buffer.data(), want);
    if (PackStatus s = decoder->Write(buffer.data(), want); !s) return fail(s);
    offset += want;
  }
  if (PackStatus s = decoder->Finish(); !s) return fail(s);
  // Catches a body that decodes to fewer bytes than announced; too many bytes were already caught
  // in ContentSink.
  if (content.count() != trailer.original_size) {
    return fail(PackStatus(PackError::kDamaged,
                           "content smaller than the container announces"));
  }
  if (content.crc() != trailer.crc32) {
    return fail(PackStatus(PackError::kDamaged, "content CRC mismatch"));
  }
  // The time and the read-only flag are set on the open descriptor before it is closed.
  if (PackStatus s = RestoreFileFacts(temp.fd(), h.dos_date, h.dos_time,
                                      (h.attributes & kAttrReadOnly) != 0);
      !s) {
    return fail(s);
  }
  if (!temp.Close())
    return fail(IoError("cannot write \"" + h.name + "\"", errno));
  const std::filesystem::path target = folder / kx::HostPath(h.name);
  // rename replaces an existing target in one step, so the target is either the old file or the
  // complete new one.
  if (::rename(temp_path.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp_path.c_str());
    return IoError("cannot store \"" + h.name + "\"", err);
  }
  return PackStatus::Ok();
}

}  // namespace kx::protocol
