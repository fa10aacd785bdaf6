#pragma once
// The viewer web page as served to phones: one HTML document with its style
// sheet and script inside, written in Vietnamese and embedded when the
// program is built (data/remote/viewer.html). The HTTP front serves it in the
// interface language by replacing each of its translated phrases.

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "i18n/i18n.hpp"

namespace tarnis::remote {

// The page's translated phrases, longest first where one holds another
// ("Góc riêng" stands inside two longer ones), so that each is replaced
// whole before its parts. Each is also the key of its translation.
inline constexpr std::array<std::string_view, 26> PAGE_PHRASES{{
    i18n::key("Mã kết nối không đúng hoặc đã đổi — quét lại mã QR trên máy chạy Velmora Stage."),
    i18n::key("Thiếu mã kết nối — hãy quét mã QR trên máy chạy Velmora Stage."),
    i18n::key("Xoay ngang để xem to hơn — hoặc chọn Góc riêng"),
    i18n::key("Xoay camera của máy chính từ thiết bị này"),
    i18n::key("Mất kết nối với Velmora Stage — đang thử lại…"),
    i18n::key("Góc riêng: vuốt để xoay, chụm để zoom"),
    i18n::key("Đang điều khiển camera máy chính"),
    i18n::key("Tự xoay góc nhìn trên máy này"),
    i18n::key("Đang kết nối Velmora Stage…"),
    i18n::key("Đang xem theo máy chính"),
    i18n::key("Xem đúng góc máy chính"),
    i18n::key("Điều khiển máy chính"),
    i18n::key("Chất lượng hình"),
    i18n::key("Theo máy chính"),
    i18n::key("mất kết nối · "),
    i18n::key("Toàn màn hình"),
    i18n::key(" fps · trễ ~"),
    i18n::key("Chất lượng: "),
    i18n::key("Góc riêng"),
    i18n::key("Toàn cảnh"),
    i18n::key("Hàng đầu"),
    i18n::key("Khán giả"),
    i18n::key("Chuẩn"),
    i18n::key("Cuối"),
    i18n::key("Nét"),
    i18n::key("Nhẹ"),
}};

// The embedded page, byte for byte as written.
std::string_view embedded_page();

// The page in the language `code`: `<html lang="vi">` takes the code, then
// each phrase of PAGE_PHRASES, in order, is replaced everywhere by its
// translation, HTML-escaped so that a quote or an angle bracket in a
// translation stays text. Code "vi" returns `page` unchanged.
using Translate = std::function<std::string_view(std::string_view)>;
std::string localize_page(std::string_view page, std::string_view code, const Translate& translate);

// The embedded page in the language `code`, translated through i18n::tr
// (the caller passes the current interface language's code).
std::string localized_page(std::string_view code);

// The text with & < > " and ' written as character references.
std::string escape_html(std::string_view text);

// How the embedded page reaches the program (cmake/EmbedTexts.cmake).
struct EmbeddedText {
  std::string_view name;
  std::string_view text;
};
std::span<const EmbeddedText> embedded_page_files();

}  // namespace tarnis::remote
