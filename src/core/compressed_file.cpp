// Compressed logs read through the libraries this build has: each format's
// decoder behind one small interface, and the forward pass, the access
// points and the reads at other offsets written once over it.
#include "core/compressed_file.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#if defined(TESSARY_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#elif defined(TESSARY_HAVE_ZLIB)
#include <zlib.h>
#endif
#if defined(TESSARY_HAVE_ZSTD)
#include <zstd.h>
#include <zstd_errors.h>
#endif
#if defined(TESSARY_HAVE_LZMA)
#include <lzma.h>
#endif
#if defined(TESSARY_HAVE_BZIP2)
#include <bzlib.h>
#endif

namespace tessary {

// One format's decoding of one member (a gzip member, a zstd frame, an xz
// stream, a bzip2 stream); the log's reader goes on to the next.
class Decoder {
 public:
  enum class Status { kMore, kEnd, kDamaged };
  struct Step {
    std::size_t in_used = 0;
    std::size_t out_made = 0;
    Status status = Status::kMore;
    std::size_t given_back = 0;  // at kEnd: bytes after the member taken in
  };
  virtual ~Decoder() = default;
  // Starts a member afresh, or goes on from a state Snapshot took.
  virtual void Reset(const void* state) = 0;
  // Decodes from `in` into `out`; `last`: no input follows these bytes.
  virtual Step Run(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
                   bool last) = 0;
  // The state here, if the format can start again from it, with its size.
  virtual std::shared_ptr<const void> Snapshot(std::size_t& bytes) {
    bytes = 0;
    return nullptr;
  }
};

namespace {

constexpr std::size_t kInputBytes = 256 << 10;
// Kept before the unread input when it is moved up, for a decoder that
// gives back the bytes it read past its member's end.
constexpr std::size_t kGiveBackRoom = 16;
constexpr FileOffset kMinSpacing = FileOffset{4} << 20;
// A point's state at most 1/128 of the output between points.
constexpr FileOffset kSpacingPerStateByte = 128;
// What the points may hold however far a small file expands: the larger of
// this and a quarter of the compressed bytes read.
constexpr std::size_t kMinPointBudget = std::size_t{8} << 20;
// The most a size hint may be of the compressed bytes: logs pack a few
// times to some tens of times smaller, and a hint is only to size arrays by.
constexpr FileOffset kMostHintRatio = 64;
// A gzip member's header and trailer, the least a gzip file holds.
constexpr FileOffset kGzipLeast = 18;

#if defined(TESSARY_HAVE_ISAL)

// gzip through ISA-L's inflate. Its state holds all it needs to go on: the
// bit buffer, the block's tables and the last 32 KiB of output (the history
// a match copies from), so a copy of it is an access point.
class GzipDecoder final : public Decoder {
 public:
  GzipDecoder() : state_(new inflate_state()) { Reset(nullptr); }
  void Reset(const void* saved) override {
    if (saved == nullptr) {
      isal_inflate_init(state_.get());
      state_->crc_flag = ISAL_GZIP;
      return;
    }
    const auto* bytes = static_cast<const std::string*>(saved);
    *state_ = inflate_state();
    std::memcpy(static_cast<void*>(state_.get()), bytes->data(), bytes->size());
  }
  Step Run(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
           bool /*last*/) override {
    Step step;
    inflate_state& s = *state_;
    s.next_in = const_cast<unsigned char*>(in);
    s.avail_in = static_cast<std::uint32_t>(std::min<std::size_t>(in_size, 1u << 30));
    s.next_out = reinterpret_cast<unsigned char*>(out);
    s.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(out_size, 1u << 30));
    const std::uint32_t avail_in = s.avail_in;
    const std::uint32_t avail_out = s.avail_out;
    const int result = isal_inflate(&s);
    step.in_used = avail_in - s.avail_in;
    step.out_made = avail_out - s.avail_out;
    if (result < 0) {
      step.status = Status::kDamaged;
    } else if (s.block_state == ISAL_BLOCK_FINISH) {
      step.status = Status::kEnd;
      // Whole bytes after the trailer already in the bit buffer.
      step.given_back = static_cast<std::size_t>(std::max(0, s.read_in_length) / 8);
    }
    return step;
  }
  std::shared_ptr<const void> Snapshot(std::size_t& bytes) override {
    bytes = 0;
    const inflate_state& s = *state_;
    if (s.block_state > ISAL_BLOCK_CODED || s.tmp_out_valid < 0 ||
        s.tmp_out_valid > static_cast<std::int32_t>(sizeof s.tmp_out_buffer))
      return nullptr;
    // The state up to its output buffer, and of that what it holds.
    const std::size_t size =
        offsetof(inflate_state, tmp_out_buffer) + static_cast<std::size_t>(s.tmp_out_valid);
    auto copy = std::make_shared<std::string>(reinterpret_cast<const char*>(&s), size);
    bytes = size;
    return copy;
  }

 private:
  std::unique_ptr<inflate_state> state_;
};

#elif defined(TESSARY_HAVE_ZLIB)

void ZlibCheck(int result) {
  if (result == Z_MEM_ERROR) throw std::bad_alloc();
}

// gzip through zlib: inflateCopy keeps the whole state (its bit buffer and
// its 32 KiB window) for an access point.
class GzipDecoder final : public Decoder {
 public:
  GzipDecoder() {
    ZlibCheck(inflateInit2(&stream_, 15 + 16));
    live_ = true;
  }
  ~GzipDecoder() override {
    if (live_) inflateEnd(&stream_);
  }
  void Reset(const void* saved) override {
    if (saved == nullptr) {
      ZlibCheck(inflateReset(&stream_));
      return;
    }
    inflateEnd(&stream_);
    live_ = false;
    ZlibCheck(inflateCopy(&stream_, const_cast<z_stream*>(static_cast<const z_stream*>(saved))));
    live_ = true;
  }
  Step Run(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
           bool /*last*/) override {
    Step step;
    stream_.next_in = const_cast<Bytef*>(in);
    stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(in_size, 1u << 30));
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out_size, 1u << 30));
    const uInt avail_in = stream_.avail_in;
    const uInt avail_out = stream_.avail_out;
    const int result = inflate(&stream_, Z_NO_FLUSH);
    ZlibCheck(result);
    step.in_used = avail_in - stream_.avail_in;
    step.out_made = avail_out - stream_.avail_out;
    if (result == Z_STREAM_END) step.status = Status::kEnd;
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR)
      step.status = Status::kDamaged;
    return step;
  }
  std::shared_ptr<const void> Snapshot(std::size_t& bytes) override {
    auto* copy = new z_stream{};
    if (inflateCopy(copy, &stream_) != Z_OK) {
      delete copy;
      bytes = 0;
      return nullptr;
    }
    bytes = sizeof(z_stream) + (32 << 10) + (7 << 10);
    return std::shared_ptr<const void>(copy, [](const void* p) {
      auto* stream = const_cast<z_stream*>(static_cast<const z_stream*>(p));
      inflateEnd(stream);
      delete stream;
    });
  }

 private:
  z_stream stream_{};
  bool live_ = false;
};

#endif

#if defined(TESSARY_HAVE_ZSTD)

// zstd: a frame is a member. Within a frame its window is not the library's
// to hand out, so the access points are the frames' starts.
class ZstdDecoder final : public Decoder {
 public:
  ZstdDecoder() : stream_(ZSTD_createDStream()) {
    if (stream_ == nullptr) throw std::bad_alloc();
  }
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
  void Reset(const void* /*saved*/) override { ZSTD_DCtx_reset(stream_, ZSTD_reset_session_only); }
  Step Run(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
           bool /*last*/) override {
    Step step;
    // A little at a time, so that damage is told near where it is.
    ZSTD_inBuffer input{in, std::min<std::size_t>(in_size, 16 << 10), 0};
    ZSTD_outBuffer output{out, out_size, 0};
    const std::size_t result = ZSTD_decompressStream(stream_, &output, &input);
    step.in_used = input.pos;
    step.out_made = output.pos;
    if (ZSTD_isError(result)) {
      if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation) throw std::bad_alloc();
      // Found within the bytes it was given.
      step.in_used = input.size;
      step.status = Status::kDamaged;
    } else if (result == 0) {
      step.status = Status::kEnd;
    }
    return step;
  }

 private:
  ZSTD_DStream* stream_;
};

#endif

#if defined(TESSARY_HAVE_LZMA)

// xz: a stream is a member (the padding between streams is skipped as the
// zeros after any member are).
class XzDecoder final : public Decoder {
 public:
  XzDecoder() { Reset(nullptr); }
  ~XzDecoder() override { lzma_end(&stream_); }
  void Reset(const void* /*saved*/) override {
    lzma_end(&stream_);
    stream_ = LZMA_STREAM_INIT;
    // The most xz's own presets need, with room; a file asking more is
    // taken as damaged rather than let take the machine's memory.
    const lzma_ret result = lzma_stream_decoder(&stream_, std::uint64_t{1} << 30, 0);
    if (result == LZMA_MEM_ERROR) throw std::bad_alloc();
  }
  Step Run(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
           bool last) override {
    Step step;
    stream_.next_in = in;
    stream_.avail_in = in_size;
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
    stream_.avail_out = out_size;
    const lzma_ret result = lzma_code(&stream_, last ? LZMA_FINISH : LZMA_RUN);
    step.in_used = in_size - stream_.avail_in;
    step.out_made = out_size - stream_.avail_out;
    switch (result) {
      case LZMA_OK:
      case LZMA_BUF_ERROR:  // no progress: more input is wanted
        break;
      case LZMA_STREAM_END:
        step.status = Status::kEnd;
        break;
      case LZMA_MEM_ERROR:
        throw std::bad_alloc();
      default:
        step.status = Status::kDamaged;
        break;
    }
    return step;
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

#endif

#if defined(TESSARY_HAVE_BZIP2)

class Bzip2Decoder final : public Decoder {
 public:
  Bzip2Decoder() { Start(); }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&stream_); }
  void Reset(const void* /*saved*/) override {
    BZ2_bzDecompressEnd(&stream_);
    Start();
  }
  Step Run(const unsigned char* in, std::size_t in_size, char* out, std::size_t out_size,
           bool /*last*/) override {
    Step step;
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in_size, 1u << 30));
    stream_.next_out = out;
    stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out_size, 1u << 30));
    const unsigned avail_in = stream_.avail_in;
    const unsigned avail_out = stream_.avail_out;
    const int result = BZ2_bzDecompress(&stream_);
    step.in_used = avail_in - stream_.avail_in;
    step.out_made = avail_out - stream_.avail_out;
    if (result == BZ_MEM_ERROR) throw std::bad_alloc();
    if (result == BZ_STREAM_END) step.status = Status::kEnd;
    if (result != BZ_OK && result != BZ_STREAM_END) step.status = Status::kDamaged;
    return step;
  }

 private:
  void Start() {
    stream_ = bz_stream{};
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  bz_stream stream_{};
};

#endif

std::unique_ptr<Decoder> MakeDecoder(Compression format) {
  switch (format) {
#if defined(TESSARY_HAVE_ISAL) || defined(TESSARY_HAVE_ZLIB)
    case Compression::kGzip:
      return std::make_unique<GzipDecoder>();
#endif
#if defined(TESSARY_HAVE_ZSTD)
    case Compression::kZstd:
      return std::make_unique<ZstdDecoder>();
#endif
#if defined(TESSARY_HAVE_LZMA)
    case Compression::kXz:
      return std::make_unique<XzDecoder>();
#endif
#if defined(TESSARY_HAVE_BZIP2)
    case Compression::kBzip2:
      return std::make_unique<Bzip2Decoder>();
#endif
    default:
      return nullptr;
  }
}

// A forward-only file whose first bytes were read to tell its format: they
// are handed out again before the rest.
class Prefixed final : public LogFile {
 public:
  Prefixed(std::unique_ptr<LogFile> file, std::string head)
      : file_(std::move(file)), head_(std::move(head)) {}
  std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) override {
    const auto held = static_cast<FileOffset>(head_.size());
    if (offset >= held) return file_->ReadAt(offset, buffer, count);
    const std::size_t from_head = std::min(count, static_cast<std::size_t>(held - offset));
    std::memcpy(buffer, head_.data() + offset, from_head);
    if (from_head == count) return from_head;
    return from_head +
           file_->ReadAt(held, static_cast<char*>(buffer) + from_head, count - from_head);
  }
  FileOffset Size() const override { return file_->Size(); }
  FileIdentity Identity() const override { return file_->Identity(); }
  bool Seekable() const override { return file_->Seekable(); }
  const std::string& name() const override { return file_->name(); }

 private:
  std::unique_ptr<LogFile> file_;
  std::string head_;
};

// Whether `head` may yet be the start of a compressed file's first bytes.
bool MayBeMagic(std::string_view head) {
  static constexpr std::string_view kMagics[] = {"\x1F\x8B\x08", "\x28\xB5\x2F\xFD",
                                                 std::string_view("\xFD"
                                                                  "7zXZ\0",
                                                                  6),
                                                 "BZh"};
  for (std::string_view magic : kMagics)
    if (head.size() < magic.size() && magic.substr(0, head.size()) == head) return true;
  return head == "BZh";  // and bzip2's block size
}

// A stream read as it comes, decompressed when its first bytes say it is
// compressed: what a ForwardFile over it reads. The format is told at the
// first read, so that nothing waits for the stream before that.
class DecodingCalls final : public StreamCalls {
 public:
  explicit DecodingCalls(std::unique_ptr<ForwardFile> stream)
      : stream_(stream.get()), owned_(std::move(stream)) {}
  std::int64_t Read(void* buffer, std::size_t count, std::string& reason) override {
    try {
      if (!told_) Tell();
      if (decoded_) {
        const std::size_t got = decoded_->ReadAt(position_, buffer, count);
        position_ += static_cast<FileOffset>(got);
        if (got == 0 && decoded_->EndError()) throw *decoded_->EndError();
        return static_cast<std::int64_t>(got);
      }
      if (!head_.empty()) {
        const std::size_t n = std::min(count, head_.size());
        std::memcpy(buffer, head_.data(), n);
        head_.erase(0, n);
        return static_cast<std::int64_t>(n);
      }
      return static_cast<std::int64_t>(stream_->ReadSome(buffer, count));
    } catch (const Error& e) {
      // A read error of the stream itself; what is wrong with its
      // compressed data goes on as it is.
      if (e.kind() != ErrorKind::kCannotRead) throw;
      reason = e.reason();
      return -1;
    }
  }
  // Once the compressed data ended early, the next read says so alone: a
  // reader that goes on reading while bytes are ready keeps those it got.
  bool Ready() override {
    if (decoded_ && decoded_->EndError()) return false;
    return !head_.empty() || (decoded_ && decoded_->HasInput()) || stream_->Ready();
  }
  bool Wait(std::intptr_t stop) override {
    return (decoded_ && decoded_->EndError()) || Ready() || stream_->Wait(stop);
  }
  bool Signalled(std::intptr_t stop) override { return stream_->Signalled(stop); }

 private:
  void Tell() {
    char more[6];
    while (MayBeMagic(head_)) {
      const std::size_t got = stream_->ReadSome(more, sizeof more - head_.size());
      if (got == 0) break;
      head_.append(more, got);
    }
    told_ = true;
    const Compression format = DetectCompression(head_);
    if (format == Compression::kNone) return;
    if (!CanDecompress(format))
      throw Error::CannotDecompress(stream_->name(), std::string(CompressionName(format)));
    decoded_ = std::make_unique<CompressedLog>(std::move(owned_), format, std::move(head_));
    head_.clear();
    decoded_->SetPartialReads(true);
  }

  ForwardFile* stream_;
  std::unique_ptr<ForwardFile> owned_;  // until a decoder takes it
  bool told_ = false;
  std::string head_;  // read to tell the format, not yet handed on
  std::unique_ptr<CompressedLog> decoded_;
  FileOffset position_ = 0;
};

}  // namespace

Compression DetectCompression(std::string_view head) {
  const auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
  if (starts("\x1F\x8B\x08")) return Compression::kGzip;
  if (starts("\x28\xB5\x2F\xFD")) return Compression::kZstd;
  if (starts(std::string_view("\xFD"
                              "7zXZ\0",
                              6)))
    return Compression::kXz;
  if (head.size() >= 4 && starts("BZh") && head[3] >= '1' && head[3] <= '9')
    return Compression::kBzip2;
  return Compression::kNone;
}

std::string_view CompressionName(Compression format) {
  switch (format) {
    case Compression::kGzip:
      return "gzip";
    case Compression::kZstd:
      return "zstd";
    case Compression::kXz:
      return "xz";
    case Compression::kBzip2:
      return "bzip2";
    case Compression::kNone:
      break;
  }
  return {};
}

bool CanDecompress(Compression format) {
  switch (format) {
    case Compression::kGzip:
#if defined(TESSARY_HAVE_ISAL) || defined(TESSARY_HAVE_ZLIB)
      return true;
#else
      return false;
#endif
    case Compression::kZstd:
#if defined(TESSARY_HAVE_ZSTD)
      return true;
#else
      return false;
#endif
    case Compression::kXz:
#if defined(TESSARY_HAVE_LZMA)
      return true;
#else
      return false;
#endif
    case Compression::kBzip2:
#if defined(TESSARY_HAVE_BZIP2)
      return true;
#else
      return false;
#endif
    case Compression::kNone:
      break;
  }
  return false;
}

std::size_t AccessPoints::Bytes() const {
  std::size_t bytes = sizeof *this + points.capacity() * sizeof(Point);
  for (const Point& point : points) bytes += point.bytes;
  return bytes;
}

CompressedLog::CompressedLog(std::unique_ptr<LogFile> source, Compression format, std::string head)
    : source_(std::move(source)),
      stream_(dynamic_cast<ForwardFile*>(source_.get())),
      format_(format),
      decoder_(MakeDecoder(format)),
      taking_(std::make_shared<AccessPoints>()),
      input_(new unsigned char[kInputBytes]),
      input_capacity_(kInputBytes) {
  if (!decoder_)
    throw Error::CannotDecompress(source_->name(), std::string(CompressionName(format)));
  taking_->identity = source_->Identity();
  taking_->format = format;
  taking_->points.push_back({});
  using_ = taking_;
  next_point_ = kMinSpacing;
  // The first bytes, read to tell the format, are the input's start.
  head = head.substr(0, kInputBytes);
  std::memcpy(input_.get(), head.data(), head.size());
  end_ = head.size();
  consumed_ = static_cast<FileOffset>(end_);
}

// The forward pass of a file decoded on a thread of its own, a few blocks
// ahead of the reader: the reader's scan and the decoding overlap, and a
// load takes about as long as the decoding alone. Each side wakes the other
// only when it sleeps, and the reader, which is the faster, sleeps until a
// few blocks are ready: a wake costs the decoder more than a block's copy.
struct CompressedLog::ReadAhead {
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  static constexpr std::size_t kBlocks = 8;
  // Blocks decoded before a sleeping reader is woken: enough that wakes are
  // rare, few enough that the decoder still has room while it reads.
  static constexpr std::size_t kWakeBlocks = 3;
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };
  // Whether the sleeping reader has what it waits for.
  bool ReaderMayGo() const { return full.size() >= kWakeBlocks || done; }
  std::mutex mutex;
  std::condition_variable reader_wake;
  std::condition_variable decoder_wake;
  std::deque<Block> full;                      // decoded, in order
  std::vector<std::unique_ptr<char[]>> spare;  // to decode into
  bool done = false;                           // the decoding ended (or failed)
  bool stop = false;
  bool reader_sleeps = false;
  bool decoder_sleeps = false;
  std::exception_ptr failure;
  Block reading;  // the block the reader takes from
  std::size_t taken = 0;
  std::thread thread;
};

CompressedLog::~CompressedLog() { StopReadAhead(); }

// The compressed bytes of the forward pass, read on a thread of their own a
// chunk ahead of the decoder, so that the decoder does nothing but decode:
// each read lands after room for the few bytes the last chunk left, and the
// chunk becomes the input as it is, without a copy.
struct CompressedLog::InputAhead {
  static constexpr std::size_t kRoom = 4096;
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  static constexpr std::size_t kCapacity = kRoom + kChunkBytes;
  std::mutex mutex;
  std::condition_variable read_wake;
  std::condition_variable decoder_wake;
  bool stop = false;
  bool asked = false;  // a read of `at` into `chunk` is asked for
  bool done = false;   // and made: `got` bytes, or `failure`
  bool decoder_sleeps = false;
  FileOffset at = 0;
  std::unique_ptr<unsigned char[]> chunk;
  std::size_t got = 0;
  std::exception_ptr failure;
  std::unique_ptr<unsigned char[]> spare;  // an input let go, for the next read
  std::thread thread;
};

void CompressedLog::StartReadAhead() {
  if (stream_ == nullptr) {
    input_ahead_ = std::make_unique<InputAhead>();
    InputAhead& in = *input_ahead_;
    try {
      in.thread = std::thread([this, &in] {
        while (true) {
          FileOffset at = 0;
          unsigned char* into = nullptr;
          {
            std::unique_lock lock(in.mutex);
            in.read_wake.wait(lock, [&] { return in.stop || (in.asked && !in.done); });
            if (in.stop) return;
            at = in.at;
            into = in.chunk.get() + InputAhead::kRoom;
          }
          std::size_t got = 0;
          std::exception_ptr failure;
          try {
            got = source_->ReadAt(at, into, InputAhead::kChunkBytes);
          } catch (...) {
            failure = std::current_exception();
          }
          std::lock_guard lock(in.mutex);
          in.got = got;
          in.failure = failure;
          in.done = true;
          if (in.decoder_sleeps) in.decoder_wake.notify_one();
        }
      });
    } catch (const std::system_error&) {
      input_ahead_.reset();  // no thread to spare: the decoder reads for itself
    }
  }
  auto ahead = std::make_unique<ReadAhead>();
  for (std::size_t i = 0; i < ReadAhead::kBlocks; ++i)
    ahead->spare.emplace_back(new char[ReadAhead::kBlockBytes]);
  ReadAhead& a = *ahead;
  a.thread = std::thread([this, &a] {
    try {
      while (true) {
        std::unique_ptr<char[]> block;
        {
          std::unique_lock lock(a.mutex);
          if (!a.stop && a.spare.empty()) {
            a.decoder_sleeps = true;
            a.decoder_wake.wait(lock, [&] { return a.stop || !a.spare.empty(); });
            a.decoder_sleeps = false;
          }
          if (a.stop) return;
          block = std::move(a.spare.back());
          a.spare.pop_back();
        }
        const std::size_t got = Decode(block.get(), ReadAhead::kBlockBytes);
        const bool end = got < ReadAhead::kBlockBytes || ended_;
        std::lock_guard lock(a.mutex);
        if (got > 0) a.full.push_back({std::move(block), got});
        if (end) a.done = true;
        if (a.reader_sleeps && a.ReaderMayGo()) a.reader_wake.notify_one();
        if (end) return;
      }
    } catch (...) {
      std::lock_guard lock(a.mutex);
      a.failure = std::current_exception();
      a.done = true;
      a.reader_wake.notify_one();
    }
  });
  ahead_ = std::move(ahead);
}

void CompressedLog::StopReadAhead() {
  if (ahead_) {
    {
      std::lock_guard lock(ahead_->mutex);
      ahead_->stop = true;
      ahead_->decoder_wake.notify_one();
    }
    ahead_->thread.join();
    ahead_.reset();
  }
  StopInputAhead();
}

void CompressedLog::StopInputAhead() {
  if (!input_ahead_) return;
  {
    std::lock_guard lock(input_ahead_->mutex);
    input_ahead_->stop = true;
    input_ahead_->read_wake.notify_one();
  }
  input_ahead_->thread.join();
  input_ahead_.reset();
}

void CompressedLog::AskInput(FileOffset at) {
  InputAhead& in = *input_ahead_;
  std::unique_ptr<unsigned char[]> chunk = std::move(in.spare);
  if (!chunk) chunk.reset(new unsigned char[InputAhead::kCapacity]);
  std::lock_guard lock(in.mutex);
  in.chunk = std::move(chunk);
  in.at = at;
  in.asked = true;
  in.done = false;
  in.read_wake.notify_one();
}

std::unique_ptr<unsigned char[]> CompressedLog::TakeInput(FileOffset at, std::size_t& got) {
  InputAhead& in = *input_ahead_;
  {
    std::unique_lock lock(in.mutex);
    in.decoder_sleeps = true;
    in.decoder_wake.wait(lock, [&] { return !in.asked || in.done; });
    in.decoder_sleeps = false;
    if (in.asked && in.at != at) in.spare = std::move(in.chunk);  // of another place: dropped
    if (!in.asked || in.at != at) {
      in.asked = false;
      lock.unlock();
      AskInput(at);
      lock.lock();
      in.decoder_sleeps = true;
      in.decoder_wake.wait(lock, [&] { return in.done; });
      in.decoder_sleeps = false;
    }
    in.asked = false;
    if (in.failure) {
      std::exception_ptr failure = std::exchange(in.failure, nullptr);
      in.spare = std::move(in.chunk);
      std::rethrow_exception(failure);
    }
    got = in.got;
  }
  return std::move(in.chunk);
}

bool CompressedLog::RefillAhead(std::size_t keep_from) {
  const std::size_t kept = end_ - keep_from;
  const FileOffset at = input_at_ + static_cast<FileOffset>(end_);
  std::size_t got = 0;
  std::unique_ptr<unsigned char[]> chunk = TakeInput(at, got);
  std::memcpy(chunk.get() + InputAhead::kRoom - kept, input_.get() + keep_from, kept);
  if (input_capacity_ == InputAhead::kCapacity) input_ahead_->spare = std::move(input_);
  input_ = std::move(chunk);
  input_capacity_ = InputAhead::kCapacity;
  input_at_ = at - static_cast<FileOffset>(InputAhead::kRoom);
  begin_ = InputAhead::kRoom - kept + (begin_ - keep_from);
  end_ = InputAhead::kRoom + got;
  consumed_ = std::max(consumed_, input_at_ + static_cast<FileOffset>(end_));
  if (got < InputAhead::kChunkBytes)
    source_eof_ = true;
  else
    AskInput(at + static_cast<FileOffset>(got));
  return got > 0;
}

std::size_t CompressedLog::TakeAhead(char* out, std::size_t count) {
  ReadAhead& a = *ahead_;
  std::size_t copied = 0;
  while (copied < count) {
    if (a.taken == a.reading.size) {
      std::unique_lock lock(a.mutex);
      if (a.reading.bytes) a.spare.push_back(std::move(a.reading.bytes));
      a.reading = {};
      a.taken = 0;
      if (a.decoder_sleeps) a.decoder_wake.notify_one();
      if (a.full.empty() && !a.done) {
        a.reader_sleeps = true;
        a.reader_wake.wait(lock, [&] { return a.ReaderMayGo(); });
        a.reader_sleeps = false;
      }
      if (a.full.empty()) {
        lock.unlock();
        // Ended: the thread is done, and what it wrote is the reader's.
        const std::exception_ptr failure = a.failure;
        a.thread.join();
        ahead_.reset();
        StopInputAhead();
        if (failure) std::rethrow_exception(failure);
        break;
      }
      a.reading = std::move(a.full.front());
      a.full.pop_front();
    }
    const std::size_t n = std::min(count - copied, a.reading.size - a.taken);
    std::memcpy(out + copied, a.reading.bytes.get() + a.taken, n);
    a.taken += n;
    copied += n;
  }
  read_position_ += static_cast<FileOffset>(copied);
  return copied;
}

std::shared_ptr<const AccessPoints> CompressedLog::Points() const { return taking_; }

void CompressedLog::UsePoints(std::shared_ptr<const AccessPoints> points) {
  if (points == nullptr || points->format != format_ || !(points->identity == Identity()) ||
      points->source_size != source_->Size() || points->points.empty())
    return;
  using_ = std::move(points);
}

void CompressedLog::WrapSource(
    const std::function<std::unique_ptr<LogFile>(std::unique_ptr<LogFile>)>& wrap) {
  StopReadAhead();
  source_ = wrap(std::move(source_));
  stream_ = dynamic_cast<ForwardFile*>(source_.get());
}

FileOffset CompressedLog::SizeHint() {
  if (format_ != Compression::kGzip || ahead_ || !source_->Seekable()) return -1;
  try {
    const FileOffset size = source_->Size();
    if (size < kGzipLeast) return -1;
    unsigned char end[4] = {};
    if (source_->ReadAt(size - 4, end, sizeof end) != sizeof end) return -1;
    const FileOffset told = FileOffset{end[0]} | FileOffset{end[1]} << 8 |
                            FileOffset{end[2]} << 16 | FileOffset{end[3]} << 24;
    if (told < size || told / kMostHintRatio > size) return -1;
    return told;
  } catch (const Error&) {
    return -1;  // the load's own reads say what is wrong
  }
}

void CompressedLog::SetPointSpacing(FileOffset bytes) {
  spacing_ = std::max<FileOffset>(1, bytes);
  fixed_spacing_ = true;
  next_point_ = position_ + spacing_;
}

std::size_t CompressedLog::ReadAt(FileOffset offset, void* buffer, std::size_t count) {
  if (ahead_ && offset == read_position_) return TakeAhead(static_cast<char*>(buffer), count);
  if (ahead_) StopReadAhead();  // the decoder is past `offset`: start again from a point
  // A file read from its start is decoded ahead of its reader.
  if (offset == 0 && position_ == 0 && forward_ && !partial_ && source_->Seekable()) {
    read_position_ = 0;
    StartReadAhead();
    return TakeAhead(static_cast<char*>(buffer), count);
  }
  if (offset != position_) Seek(offset);
  const std::size_t got = Decode(static_cast<char*>(buffer), count);
  read_position_ = position_;
  return got;
}

void CompressedLog::Seek(FileOffset offset) {
  // The last point at or before `offset`; the pass goes on from where it is
  // when that is nearer.
  const auto& points = using_->points;
  auto after =
      std::upper_bound(points.begin(), points.end(), offset,
                       [](FileOffset at, const AccessPoints::Point& p) { return at < p.out; });
  const AccessPoints::Point* point = after == points.begin() ? nullptr : &*(after - 1);
  if (offset < position_ || (point != nullptr && point->out > position_)) Restart(point);
  forward_ = false;
  std::unique_ptr<char[]> skip;
  constexpr std::size_t kSkipBytes = 256 << 10;
  while (position_ < offset && !ended_) {
    if (!skip) skip.reset(new char[kSkipBytes]);
    const auto want =
        static_cast<std::size_t>(std::min<FileOffset>(offset - position_, kSkipBytes));
    if (Decode(skip.get(), want) == 0) break;
  }
}

void CompressedLog::Restart(const AccessPoints::Point* point) {
  if (!source_->Seekable() && !(point == nullptr && consumed_ == 0))
    throw Error::CannotRead(source_->name(), "a stream cannot be read again from an earlier place");
  const AccessPoints::Point start{};
  if (point == nullptr) point = &start;
  decoder_->Reset(point->state.get());
  position_ = point->out;
  input_at_ = point->in;
  begin_ = end_ = 0;
  source_eof_ = false;
  ended_ = false;
  end_error_.reset();
}

bool CompressedLog::Refill() {
  if (source_eof_) return false;
  // The unread bytes move up, with a few before them for a decoder that
  // gives back what it read past a member's end.
  const std::size_t keep_from = begin_ > kGiveBackRoom ? begin_ - kGiveBackRoom : 0;
  // Read ahead, while what is kept fits before the chunk read; else as
  // below, which the chunk then waits for.
  if (input_ahead_ && end_ - keep_from <= InputAhead::kRoom) return RefillAhead(keep_from);
  if (keep_from > 0) {
    std::memmove(input_.get(), input_.get() + keep_from, end_ - keep_from);
    input_at_ += static_cast<FileOffset>(keep_from);
    begin_ -= keep_from;
    end_ -= keep_from;
  }
  if (end_ == input_capacity_) return false;
  const std::size_t want = input_capacity_ - end_;
  // A stream gives what has come; a file all that is asked, short at its end.
  const std::size_t got =
      stream_ != nullptr
          ? stream_->ReadSome(input_.get() + end_, want)
          : source_->ReadAt(input_at_ + static_cast<FileOffset>(end_), input_.get() + end_, want);
  end_ += got;
  consumed_ = std::max(consumed_, input_at_ + static_cast<FileOffset>(end_));
  if (stream_ != nullptr ? got == 0 : got < want) source_eof_ = true;
  return got > 0;
}

bool CompressedLog::MoreMembers() {
  // Zeros after a member are padding (tar's blocks, xz's stream padding).
  while (true) {
    while (begin_ < end_ && input_[begin_] == 0) ++begin_;
    if (begin_ < end_) return true;
    if (!Refill() && begin_ == end_) return false;
  }
}

void CompressedLog::EndWith(Error error) {
  ended_ = true;
  end_error_ = std::move(error);
}

std::size_t CompressedLog::Decode(char* out, std::size_t count) {
  std::size_t made = 0;
  while (made < count && !ended_) {
    if (begin_ == end_) Refill();
    // A step ends where the next point is due, so that it is taken there.
    std::size_t room = count - made;
    if (forward_ && next_point_ > position_)
      room = std::min(
          room, std::max<std::size_t>(static_cast<std::size_t>(next_point_ - position_), 4096));
    const Decoder::Step step =
        decoder_->Run(input_.get() + begin_, end_ - begin_, out + made, room, source_eof_);
    begin_ += step.in_used;
    made += step.out_made;
    position_ += static_cast<FileOffset>(step.out_made);
    if (step.status == Decoder::Status::kDamaged) {
      EndWith(Error::CompressedDamaged(name(), input_at_ + static_cast<FileOffset>(begin_)));
      break;
    }
    if (step.status == Decoder::Status::kEnd) {
      begin_ -= std::min(begin_, step.given_back);
      if (!MoreMembers()) {
        ended_ = true;
        break;
      }
      decoder_->Reset(nullptr);
      // A member's start needs no state: a point that costs nothing.
      if (forward_ && position_ >= next_point_) AddPoint(nullptr, 0);
      continue;
    }
    if (step.in_used == 0 && step.out_made == 0) {
      // The decoder wants more input than the buffer holds.
      if (Refill()) continue;
      if (source_eof_)
        EndWith(Error::CompressedEndsEarly(name()));
      else
        EndWith(Error::CompressedDamaged(name(), input_at_ + static_cast<FileOffset>(begin_)));
      break;
    }
    // A stream's reader takes what is decoded when more would wait.
    if (partial_ && made > 0 && begin_ == end_ && stream_ != nullptr && !stream_->Ready()) break;
    if (forward_ && position_ >= next_point_) {
      std::size_t bytes = 0;
      if (std::shared_ptr<const void> state = decoder_->Snapshot(bytes))
        AddPoint(std::move(state), bytes);
    }
  }
  // The compressed bytes the points were taken from: all there were, or,
  // when damage stopped the pass before their end, the file as it is.
  if (ended_ && forward_)
    taking_->source_size = !source_eof_ && source_->Seekable() ? source_->Size() : consumed_;
  return made;
}

void CompressedLog::AddPoint(std::shared_ptr<const void> state, std::size_t bytes) {
  taking_->points.push_back(
      {position_, input_at_ + static_cast<FileOffset>(begin_), std::move(state), bytes});
  point_bytes_ += bytes;
  if (!fixed_spacing_)
    spacing_ = std::max<FileOffset>(
        {spacing_, kMinSpacing, static_cast<FileOffset>(bytes) * kSpacingPerStateByte});
  // However far the data expands, the points stay within a share of the
  // compressed bytes: every other one goes and they grow twice as far apart.
  const std::size_t budget = std::max(kMinPointBudget, static_cast<std::size_t>(consumed_ / 4));
  if (point_bytes_ > budget) ThinPoints();
  next_point_ = position_ + spacing_;
}

void CompressedLog::ThinPoints() {
  auto& points = taking_->points;
  std::size_t kept = 0;
  point_bytes_ = 0;
  for (std::size_t i = 0; i < points.size(); i += 2) {
    point_bytes_ += points[i].bytes;
    points[kept++] = std::move(points[i]);
  }
  points.resize(kept);
  spacing_ *= 2;
}

std::unique_ptr<LogFile> OpenDecompressed(std::unique_ptr<LogFile> file) {
  if (dynamic_cast<CompressedLog*>(file.get()) != nullptr) return file;
  if (auto* stream = dynamic_cast<ForwardFile*>(file.get())) {
    std::string name = stream->name();
    file.release();
    return std::make_unique<ForwardFile>(
        std::make_unique<DecodingCalls>(std::unique_ptr<ForwardFile>(stream)), std::move(name));
  }
  char head[6] = {};
  std::size_t got = 0;
  try {
    got = file->ReadAt(0, head, sizeof head);
  } catch (const Error&) {
    // Taken as a plain log: its load's reads fail as this one did.
    if (file->Seekable()) return file;
    throw;
  }
  const Compression format = DetectCompression({head, got});
  if (!file->Seekable()) file = std::make_unique<Prefixed>(std::move(file), std::string(head, got));
  if (format == Compression::kNone) return file;
  if (!CanDecompress(format))
    throw Error::CannotDecompress(file->name(), std::string(CompressionName(format)));
  return std::make_unique<CompressedLog>(std::move(file), format);
}

}  // namespace tessary
