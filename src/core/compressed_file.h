#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_stream.h"

namespace tessary {

enum class Compression { kNone, kGzip, kZstd, kXz, kBzip2 };

// What the first bytes of a file say it is compressed as, whatever its name.
Compression DetectCompression(std::string_view head);
// "gzip", "zstd", "xz", "bzip2"; empty for kNone.
std::string_view CompressionName(Compression format);
// Whether this build has the library for `format`.
bool CanDecompress(Compression format);

class Decoder;

// Places in a compressed log where decoding can start again without the
// bytes before: each the decoder's state (with the history its next bytes
// may copy from and the position within the input's bits) at an output
// offset. Made while a load reads the log, so that the viewer reads one
// session without decoding the whole log up to it. Immutable once handed
// on.
class AccessPoints {
 public:
  struct Point {
    FileOffset out = 0;  // the decompressed offset
    FileOffset in = 0;   // the compressed byte the decoder reads next
    // The decoder's own; empty: a fresh start at `in` (a member's start).
    std::shared_ptr<const void> state;
    std::size_t bytes = 0;  // the memory `state` holds
  };
  // The file they belong to: its identity and compressed length.
  FileIdentity identity;
  FileOffset source_size = -1;
  Compression format = Compression::kNone;
  std::vector<Point> points;  // by `out`, the first at 0
  // The memory they hold.
  std::size_t Bytes() const;
};

// A compressed log as the loader sees it: its decompressed bytes, read in
// one forward pass (not Seekable, so one thread reads it), never held
// whole. A read at another offset starts again from the nearest access
// point before it (the log's start when there is none), so the viewer can
// read one session. The decompressed length is not known (Size() is -1).
class CompressedLog final : public LogFile {
 public:
  // `source` holds the compressed bytes from offset 0 and must be readable
  // forward from there; `format` must be one CanDecompress takes.
  // `head`: the first bytes, when they were read from `source` already to
  // tell its format (a stream's).
  CompressedLog(std::unique_ptr<LogFile> source, Compression format, std::string head = {});
  ~CompressedLog() override;
  CompressedLog(const CompressedLog&) = delete;
  CompressedLog& operator=(const CompressedLog&) = delete;

  // Short at the end of the decompressed bytes, and where they end early
  // (the compressed data cut or damaged): EndError says which. Throws
  // Error::CannotRead for the source's read errors, std::bad_alloc.
  std::size_t ReadAt(FileOffset offset, void* buffer, std::size_t count) override;
  FileOffset Size() const override { return -1; }
  FileIdentity Identity() const override { return source_->Identity(); }
  bool Seekable() const override { return false; }
  const std::string& name() const override { return source_->name(); }

  Compression format() const { return format_; }
  LogFile& Source() { return *source_; }
  // Why the decompressed bytes ended before the compressed data did, once
  // a read came short.
  const std::optional<Error>& EndError() const { return end_error_; }
  // The access points taken so far: all of them after a read to the end.
  std::shared_ptr<const AccessPoints> Points() const;
  // Reads at other offsets start from `points` when they are this file's
  // (same identity, same compressed length); others are ignored.
  void UsePoints(std::shared_ptr<const AccessPoints> points);
  // Puts `wrap(source)` in the source's place (a tracker of what is read),
  // before the first read.
  void WrapSource(const std::function<std::unique_ptr<LogFile>(std::unique_ptr<LogFile>)>& wrap);
  // For tests: take a point at least every `bytes` of output.
  void SetPointSpacing(FileOffset bytes);
  // Reads of a stream's decoded bytes that return what there is when more
  // would wait for the stream, short before its end.
  void SetPartialReads(bool partial) { partial_ = partial; }
  // Whether compressed bytes are held that were not decoded yet.
  bool HasInput() const { return begin_ < end_; }
  // The decompressed length the format tells before decoding, to size
  // arrays by, or -1. Only a hint: gzip's last four bytes are its last
  // member's length modulo 4 GiB, so a file of several members or past
  // 4 GiB is longer. One that is less than the compressed bytes or far
  // more is not taken. Read before the first read of the decoded bytes.
  FileOffset SizeHint();

 private:
  struct ReadAhead;
  struct InputAhead;
  void StartReadAhead();
  void StopReadAhead();
  void StopInputAhead();
  // Refill from the reads made ahead of the decoder, when they run.
  bool RefillAhead(std::size_t keep_from);
  std::unique_ptr<unsigned char[]> TakeInput(FileOffset at, std::size_t& got);
  void AskInput(FileOffset at);
  std::size_t TakeAhead(char* out, std::size_t count);
  void Seek(FileOffset offset);
  void Restart(const AccessPoints::Point* point);
  std::size_t Decode(char* out, std::size_t count);
  // Reads more compressed bytes after those not yet decoded; false when
  // none came.
  bool Refill();
  // Whether another member follows the one that ended.
  bool MoreMembers();
  void EndWith(Error error);
  void AddPoint(std::shared_ptr<const void> state, std::size_t bytes);
  void ThinPoints();

  std::unique_ptr<LogFile> source_;
  ForwardFile* stream_;  // the source when it is a stream
  Compression format_;
  std::unique_ptr<Decoder> decoder_;
  std::shared_ptr<AccessPoints> taking_;       // built by the forward pass
  std::shared_ptr<const AccessPoints> using_;  // handed in, or taking_
  // The compressed bytes: input_at_ is the offset of input_[0]; those in
  // [begin_, end_) are not decoded yet.
  std::unique_ptr<unsigned char[]> input_;
  std::size_t input_capacity_ = 0;
  FileOffset input_at_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool source_eof_ = false;
  FileOffset consumed_ = 0;  // the most compressed bytes read
  FileOffset position_ = 0;  // the next decompressed offset
  // The reader's offset, a few blocks behind position_ while ahead_ runs.
  FileOffset read_position_ = 0;
  std::unique_ptr<ReadAhead> ahead_;
  std::unique_ptr<InputAhead> input_ahead_;  // the compressed bytes read ahead for ahead_
  FileOffset spacing_ = 0;                   // output between points
  bool fixed_spacing_ = false;
  bool partial_ = false;
  FileOffset next_point_ = 0;
  std::size_t point_bytes_ = 0;
  bool forward_ = true;  // the pass from 0 that takes points, not cut by a seek
  bool ended_ = false;
  std::optional<Error> end_error_;
};

// `file` as its decompressed bytes when its first bytes say it is
// compressed, `file` itself otherwise (a forward-only file with the bytes
// looked at put back in front; a file whose first read fails is taken as
// plain). Throws Error::CannotDecompress for a format this build has no
// library for, and a forward-only file's read errors.
std::unique_ptr<LogFile> OpenDecompressed(std::unique_ptr<LogFile> file);

}  // namespace tessary
