#include "compress_kit.h"

#include <cstdint>

#if defined(TESSARY_TEST_ZLIB)
#include <zlib.h>
#endif
#if defined(TESSARY_HAVE_ZSTD)
#include <zstd.h>
#endif
#if defined(TESSARY_HAVE_LZMA)
#include <lzma.h>
#endif
#if defined(TESSARY_HAVE_BZIP2)
#include <bzlib.h>
#endif

namespace tessary::test {

std::vector<Compression> ReadableFormats() {
  std::vector<Compression> formats;
  for (Compression format :
       {Compression::kGzip, Compression::kZstd, Compression::kXz, Compression::kBzip2})
    if (CanDecompress(format)) formats.push_back(format);
  return formats;
}

std::optional<std::string> Compress(Compression format, std::string_view bytes) {
  switch (format) {
#if defined(TESSARY_TEST_ZLIB)
    case Compression::kGzip: {
      z_stream stream{};
      if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) break;
      std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64, '\0');
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      stream.avail_in = static_cast<uInt>(bytes.size());
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      const int result = deflate(&stream, Z_FINISH);
      out.resize(stream.total_out);
      deflateEnd(&stream);
      if (result != Z_STREAM_END) break;
      return out;
    }
#endif
#if defined(TESSARY_HAVE_ZSTD)
    case Compression::kZstd: {
      ZSTD_CCtx* context = ZSTD_createCCtx();
      // As the zstd tool writes it: with the frame's checksum.
      ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
      ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
      std::string out(ZSTD_compressBound(bytes.size()), '\0');
      const std::size_t size =
          ZSTD_compress2(context, out.data(), out.size(), bytes.data(), bytes.size());
      ZSTD_freeCCtx(context);
      if (ZSTD_isError(size)) break;
      out.resize(size);
      return out;
    }
#endif
#if defined(TESSARY_HAVE_LZMA)
    case Compression::kXz: {
      std::string out(lzma_stream_buffer_bound(bytes.size()), '\0');
      std::size_t size = 0;
      if (lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr,
                                  reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                  reinterpret_cast<std::uint8_t*>(out.data()), &size,
                                  out.size()) != LZMA_OK)
        break;
      out.resize(size);
      return out;
    }
#endif
#if defined(TESSARY_HAVE_BZIP2)
    case Compression::kBzip2: {
      std::string out(bytes.size() + bytes.size() / 100 + 700, '\0');
      auto size = static_cast<unsigned>(out.size());
      if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()), 9, 0, 0) != BZ_OK)
        break;
      out.resize(size);
      return out;
    }
#endif
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace tessary::test
