#pragma once
// Writing one-page PDF files of filled rectangles for the map reader's tests
// and benchmark: media box, crop box and /Rotate as given, a correct cross-
// reference table, nothing else.

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tarnis::test {

struct PdfRect {
  double x = 0, y = 0, w = 0, h = 0;  // points; origin top-left of the media box, y down
  std::array<double, 3> rgb{};        // 0..1
};

// A line of text in Helvetica (one of the standard fonts, not embedded).
struct PdfLabel {
  double x = 0, y = 0;  // points; the baseline's start, origin top-left of the media box, y down
  double size = 12;     // points
  std::string text;     // printable ASCII without parentheses or backslashes
};

struct PdfPage {
  std::array<double, 4> media{0, 0, 595.28, 841.89};  // x0 y0 x1 y1, PDF space (y up)
  std::optional<std::array<double, 4>> crop;
  std::optional<int> rotate;
  std::vector<PdfRect> rects;
  std::vector<PdfLabel> labels;
  // Operators drawn after the rectangles and labels, as they stand.
  std::string more_content;
};

// The document: one page, or a page tree without pages when `page` is none.
inline std::string pdf_document(const std::optional<PdfPage>& page) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  if (!page) {
    objects.push_back("<< /Type /Pages /Kids [] /Count 0 >>");
  } else {
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    auto box = [](const std::array<double, 4>& b) { return fmt::format("[{} {} {} {}]", b[0], b[1], b[2], b[3]); };
    std::string dict = "<< /Type /Page /Parent 2 0 R /MediaBox " + box(page->media);
    if (page->crop) dict += " /CropBox " + box(*page->crop);
    if (page->rotate) dict += fmt::format(" /Rotate {}", *page->rotate);
    dict += page->labels.empty() ? " /Resources << >>" : " /Resources << /Font << /F1 5 0 R >> >>";
    dict += " /Contents 4 0 R >>";
    objects.push_back(dict);
    std::string content;
    for (const PdfRect& r : page->rects) {
      content += fmt::format("{} {} {} rg {} {} {} {} re f\n", r.rgb[0], r.rgb[1], r.rgb[2], page->media[0] + r.x,
                             page->media[3] - r.y - r.h, r.w, r.h);
    }
    for (const PdfLabel& l : page->labels) {
      content += fmt::format("0 0 0 rg BT /F1 {} Tf {} {} Td ({}) Tj ET\n", l.size, page->media[0] + l.x,
                             page->media[3] - l.y, l.text);
    }
    content += page->more_content;
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content));
    if (!page->labels.empty()) objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (const std::size_t off : offsets) out += fmt::format("{:010} 00000 n \n", off);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

inline bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace tarnis::test
