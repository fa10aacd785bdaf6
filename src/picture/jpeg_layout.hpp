#pragma once
// The layout of a JPEG file as its markers give it, read without decoding a
// pixel: whether every scan the frame needs is in the file, where the file
// ends, and the file again without the bytes a decoder passes over.
//
// A decoder warns alike about bytes that do no harm (stray bytes between
// marker segments, a missing end marker, bytes after it) and about pixel
// data that is not there. The decoder of picture/decode.cpp tells them
// apart with this: the tidied file decodes without a warning only when
// every bit of the pixels is in it, and scans missing from the end of a
// progressive file (which no decoder warns about) show in `scans_complete`.

#include <cstdint>
#include <span>
#include <vector>

namespace tarnis::picture {

struct JpegLayout {
  // The file ends inside a marker segment, or before any scan began.
  bool cut_in_segment = false;
  // Every component of the frame is coded to its last bit: in a sequential
  // file each is in a scan; in a progressive one each coefficient of each
  // component is in a scan whose low bit is 0.
  bool scans_complete = false;
  // The file ends inside a scan's data, with no marker after it (the end
  // marker is missing, or the file was cut there).
  bool ends_in_scan = false;
  // The file with stray bytes between marker segments and everything after
  // the end marker dropped, and the end marker added when missing; the
  // scans' data as it stands.
  std::vector<std::uint8_t> tidy;
  // `tidy` differs from the file.
  bool tidied = false;
};

JpegLayout read_jpeg_layout(std::span<const std::uint8_t> bytes);

}  // namespace tarnis::picture
