#pragma once

namespace tessary {

// Which instruction set the scan tests bytes with; all give the same spans.
enum class ScanPath { kScalar, kSse2, kAvx2 };

}  // namespace tessary
