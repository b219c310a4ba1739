// SPDX-License-Identifier: MIT
// A page's content stream, deflated as it grows: each piece of the page's
// text is compressed by zlib straight into the destination's buffer, so
// that however large a page is, the memory is zlib's own.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/output_stream.h"

namespace varendil {

/// zlib's level for the content streams. A page of text is a small stream
/// (2 to 3 KB at 80 columns), which every level up to 3 takes at about the
/// same speed and to about a third of its size; 4, the first to look for
/// longer matches, is a fifth slower and takes a twentieth more off, which
/// puts the PDF below a third of the PostScript stream's size. The speed
/// comes from compressing pages side by side (pdf/page_compressor.h).
constexpr int kDeflateLevel = 4;

/// The deflater, held for the whole document and reset for every page.
struct ContentStream {
  std::unique_ptr<z_stream> z;
  /// The compressed bytes of the current stream written so far.
  uint64_t written = 0;
};

/// Sets up the deflater. Throws std::bad_alloc when zlib finds no memory.
void start_content(ContentStream& content);

/// Begins a new stream: nothing written.
void begin_content(ContentStream& content);

/// Compresses `length` bytes at `data` onto `out`, the stream kept open.
void deflate_content(ContentStream& content, OutputStream& out, const char* data, size_t length);

/// Ends the zlib stream on `out`; returns the stream's compressed length.
uint64_t finish_content(ContentStream& content, OutputStream& out);

/// Releases zlib's state.
void end_content(ContentStream& content);

/// `data` as one zlib stream at kDeflateLevel, for a small stream held
/// whole (a glyph, a font's map). Throws std::bad_alloc when zlib finds no
/// memory.
std::string deflated(std::string_view data);

}  // namespace varendil
