// The quick guide: its window (opened from the top bar) and its texts,
// fourteen numbered steps that walk a new user from Resolume's output to a
// finished show, then three closing notes. Each section is a title and a
// body of "• " lines; both are translation keys, drawn in the current
// language (Vietnamese where a table lacks them).
//
// The bodies quote the program's own button labels, keys and numbers as the
// user sees them in Vietnamese; when a label changes, change it here too.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/layout.hpp"
#include "app/quick_guide.hpp"
#include "app/ui.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {

namespace {

// Points at zoom 1; scaled by the interface zoom.
constexpr float kGuideWidth = 520.0f;
// Upper limit of the scroll area's height. content() multiplies it by the interface zoom, 840
// points at zoom 1.5, and goes lower when the main window is too short for it.
constexpr float kGuideScrollMax = 560.0f;
// Colour of the section titles only; body() adds the full alpha and takes the colour off again
// before it draws the section's text.
constexpr ui::Rgb kTitleOrange{255, 140, 40};
constexpr float kSectionGap = 6.0f;  // points at zoom 1, between a body and the next title

// Both fields hold keys, not the text to show. body() looks them up each time it draws, so a
// change of language shows without rebuilding this table.
struct GuideSection {
  std::string_view title;
  std::string_view body;
};

// The order here is the order on screen, and the step numbers are part of the titles, so a step
// put in the middle means renumbering those after it. The array's size must change with the list:
// one entry too many does not compile, while one too few leaves an empty section at the end.
// Neighbouring literals join into a single key, and only a written \n breaks a line. The whole
// body is that key, so even a small change of wording needs the same change in the translation
// tables.
constexpr std::array<GuideSection, 17> kSections{{
    {i18n::key("1. Xuất comp từ Resolume"),
     i18n::key("• Cùng một máy Mac: trong Resolume chọn Output → Syphon, app nhận hình thẳng trên GPU.\n"
               "• Từ máy khác qua mạng LAN: bật \"Network streaming (NDI)\" trong Resolume; nguồn hiện ra với tên "
               "dạng \"TÊN-MÁY (Arena - Composition)\".\n"
               "• Máy chạy app cần có NDI runtime (cài NDI Tools của hãng NDI).\n"
               "• Trên Windows, app dùng thư viện NDI tìm thấy trong thư mục cài Resolume.")},
    {i18n::key("2. Mở file SketchUp"),
     i18n::key("• Kéo thả file .skp (SketchUp 2021 trở lên) vào cửa sổ app.\n"
               "• App tự nhận ra: màn LED theo tag, gauze và kabuki theo chữ trong tên tag, đèn sân khấu, hàng rào "
               "theo tên 'rào', 'barrier', 'fence', 'mojo'.\n"
               "• Nút '📐 Như SketchUp' (phím V) cho xem mô hình như trong SketchUp; '🎭 Sân khấu' cho xem như lúc "
               "diễn, với đèn, khói và màn LED.")},
    {i18n::key("3. Gán vùng comp cho từng màn"),
     i18n::key("• Tab Màn LED: chọn một màn rồi nhập X, Y, rộng, cao theo pixel của comp, hoặc kéo khung của màn "
               "trong Pixel map.\n"
               "• 'Tự xếp pixel map' xếp các màn theo vị trí nhìn từ phía khán giả.\n"
               "• '🔗 Resolume Advanced Output…' đọc file AdvancedOutput.xml để lấy đúng từng slice.\n"
               "• Shift+click hoặc click phải vào một vật thể để biến nó thành màn.\n"
               "• Loại màn: LED, Gauze, Kabuki ('Thả màn' hoặc phím K để thả màn xuống).")},
    {i18n::key("4. Nhiều comp từ nhiều máy"),
     i18n::key("• Bấm '➕ Nhiều comp' trên thanh trên cùng → '➕ Thêm comp' → chọn NDI của máy Resolume thứ hai, "
               "thứ ba… hoặc một nguồn Syphon khác.\n"
               "• Sau đó ở từng màn chọn 'Nhận comp' và vẽ vùng của màn trong Pixel map (chọn comp ở đầu Pixel "
               "map).")},
    {i18n::key("5. Trình chiếu"),
     i18n::key("• F hoặc F11: toàn màn hình; Tab: ẩn / hiện các bảng.\n"
               "• Nút '📷 Chụp': lưu hình đang xem thành file PNG.\n"
               "• Các góc camera đã lưu gọi lại bằng phím 1–9.\n"
               "• '📱 Xem qua WiFi': quét mã QR để xem trên điện thoại, máy tính bảng, laptop dùng chung WiFi.\n"
               "• Ctrl/Cmd+S: lưu project (.tarnis.json).")},
    {i18n::key("6. Đèn sân khấu"),
     i18n::key("• Đèn được nhận ra theo tên component (SPOT, BEAM, WASH, PAR, STROBE, BLINDER, BAR/KATANA, "
               "FOLLOW…).\n"
               "• 'Tự động': có bàn đèn gửi Art-Net/sACN thì chạy theo bàn, không có thì app tự chạy các look, đổi "
               "theo nhịp nhạc.\n"
               "• Phím L: đổi chế độ đèn.\n"
               "• Bàn đèn hoặc DMX out của Resolume gửi Art-Net/sACN tới IP của máy này.\n"
               "• Patch đèn trong tab Đèn, hoặc 'Xuất CSV…' ra bảng patch.")},
    {i18n::key("7. Khán giả"),
     i18n::key("• Các nút 1 ngẫu nhiên · 2 nữ · 3 nam; quần áo ngẫu nhiên, nhảy theo ánh đèn.\n"
               "• File có hàng rào thì khán giả đứng kín các khu rào, tránh FOH, tháp loa và chân màn.\n"
               "• '🎤 Ca sĩ': ca sĩ và vũ công trên sàn diễn; đèn follow bám theo ca sĩ.")},
    {i18n::key("8. Map LED giống Resolume"),
     i18n::key("• Đặt 'Kích thước comp' đúng bằng comp trong Resolume (ví dụ 11136 × 3721).\n"
               "• '🗺 Nạp map LED (PDF / PNG)…' tách bản vẽ pixel map thành các vùng màu và gán chúng cho các màn "
               "LED.\n"
               "• Sửa tay: chọn một màn, bật '🖱 Gán theo map' trong Pixel map rồi click vào vùng của nó (giữ Shift "
               "để thêm vùng).")},
    {i18n::key("9. Hiệu ứng: pháo, CO2, lửa, kim tuyến, pháo hoa, LED matrix"),
     i18n::key("• Component tên SPARKULAR, CO2, FLAME, CONFETTI, FIREWORK… được dùng đúng chỗ của nó; không có thì "
               "app đặt thiết bị dọc mép sân khấu.\n"
               "• '💥 Bắn pháo' (phím P) bắn tất cả; menu 🎆 bắn từng loại.\n"
               "• Tab Hiệu ứng để chỉnh từng loại.\n"
               "• Đèn LED matrix được nhận theo tên (MATRIX / CUEPIX / 5x5…), hoặc thêm một hàng sau lưng ca sĩ.")},
    {i18n::key("10. Set theo bài hát"),
     i18n::key("• Tab Bài hát → '➕ Thêm bài hát…' hoặc thả file nhạc vào cửa sổ.\n"
               "• App tìm BPM, phách đầu, các đoạn nhỏ và đoạn cao trào rồi tự tạo show.\n"
               "• Space: phát / dừng; click vào timeline để nhảy tới; sửa cue; 'Tap' để gõ theo nhịp.")},
    {i18n::key("11. Ngôn ngữ, lưu tự động"),
     i18n::key("• Nút 🌐 trên thanh trên cùng: chọn một trong tám ngôn ngữ.\n"
               "• Project đang mở được lưu khi thoát và mở lại ở lần chạy sau; một bản .bak nằm cạnh file "
               "project.")},
    {i18n::key("12. Sửa vật thể trong file SketchUp"),
     i18n::key("• Tab Vật thể: click để chọn (double click để vào trong group, Ctrl+click để chọn thêm).\n"
               "• Kéo tay nắm để dời (G), xoay (R), đổi tỉ lệ (T), hoặc gõ số; giữ Shift để bắt theo bước.\n"
               "• H ẩn, Delete xoá, Ctrl+D nhân bản; tô màu, đổi màu vật liệu; Ctrl+Z / Ctrl+Y hoàn tác / làm "
               "lại.\n"
               "• File .skp không bao giờ bị sửa: mọi thay đổi nằm trong project.\n"
               "• Click phải → '✏ Sửa vật này'.\n"
               "• Màn, đèn và khán giả đi theo các vật đã sửa.")},
    {i18n::key("13. Người thật"),
     i18n::key("• Khán giả, ca sĩ và vũ công ở gần camera là nam nữ như thật, có cử chỉ, điện thoại và ghế "
               "ngồi.\n"
               "• Ở xa, họ chuyển thành hình người đơn giản.\n"
               "• Máy yếu: trong tab Khán giả chọn kiểu người đơn giản, hoặc giảm số người thật tối đa.")},
    {i18n::key("14. Xoay góc nhìn và hình trên LED theo trục X · Y · Z"),
     i18n::key("• Tab Góc nhìn: xoay góc nhìn quanh ba trục, gõ góc và vị trí camera theo mét; phím Z / C để "
               "nghiêng.\n"
               "• Click phải vào mặt LED, hoặc tab Màn LED → 'Xoay hình trên mặt LED' (Z xoay góc bất kỳ, X / Y "
               "lật); hoàn tác được.\n"
               "• Nút 🔎 Nhận diện: xem lại những gì app đã nhận ra và sửa chỗ nhầm ('✖ Không phải đèn', click "
               "phải → '💡 … là đèn').")},
    {i18n::key("Chạy chung máy với Resolume"),
     i18n::key("• Nút '⚡ Nhường GPU: tự động' (mặc định): khi nhận Syphon hoặc NDI từ chính máy này, app giới hạn "
               "ở 30 fps và chỉ dùng một phần GPU để Resolume giữ được số khung hình.")},
    {i18n::key("Máy yếu?"),
     i18n::key("• Tab Ánh sáng: giảm độ phân giải render, tăng mức bỏ vật nhỏ (pixel), tắt MSAA, ẩn các tag không "
               "cần.")},
    {i18n::key("Bản quyền"),
     i18n::key("• Người 3D (khán giả, ca sĩ, vũ công) do bộ tạo hình riêng của app dựng ra, không lấy từ mô hình "
               "của bên thứ ba.\n"
               "• Font giao diện Inter (Regular và Bold) được nhúng trong app, theo giấy phép SIL Open Font License "
               "1.1.\n"
               "• Symbola (ký hiệu) và Noto CJK (chữ Trung, Nhật, Hàn) được đọc từ font cài trên máy, không đi kèm "
               "app.\n"
               "• Giấy phép của các thư viện và font: xem file THIRD_PARTY_LICENSES.txt nằm cạnh chương trình.")},
}};

}  // namespace

// The optional is always filled, so the guide offers its button on every call. The id is the one
// the constructor gives WindowPanel and does not depend on the language; only the shown label is
// translated, through a member that lives as long as the panel.
std::optional<BarToggle> QuickGuide::bar_toggle() {
  return BarToggle{
      .group = BarToggle::Group::Help, .id = "guide", .shown = toggle_text_.get(i18n::key("❓ Hướng dẫn")), .button = true};
}

// Built afresh on each call, so the title follows the current language and the width the current
// interface zoom.
WindowFrame QuickGuide::frame() {
  WindowFrame f;
  // The title is translated; the id after "###" keeps the window's place
  // when the language changes.
  f.name = std::string(i18n::tr("Hướng dẫn nhanh")) + "###guide";
  // Keeps ImGui from storing this window's place and size in its settings file, so they do not
  // carry over to the next run of the program.
  f.flags = ImGuiWindowFlags_NoSavedSettings;
  f.closable = true;
  // 520 points wide at zoom 1 and 780 at zoom 1.5. The zero height names no height of its own:
  // ImGui's window sizing takes zero on an axis as fitting the content, whose height content()
  // limits.
  f.first_size = {{kGuideWidth * ui_zoom_, 0.0f}};
  return f;
}

void QuickGuide::content() {
  // Never taller than a small main window leaves room for under the title.
  const ImGuiStyle& style = ImGui::GetStyle();
  // What is left of the display's height after the title bar, which is as tall as one frame, the
  // padding above and below, and one item spacing. For a display 720 high, with a frame of 20,
  // padding of 8 and spacing of 4, that is 720 - 20 - 16 - 4 = 680.
  const float room =
      ImGui::GetIO().DisplaySize.y - ImGui::GetFrameHeight() - 2.0f * style.WindowPadding.y - style.ItemSpacing.y;
  // With a room of 680 the area is 560 high at zoom 1, and 680 at zoom 1.5, where the limit would
  // be 840. The outer max keeps at least one frame's height: in a tiny window the room can reach
  // zero or less, and BeginChild reads such heights as filling the space left or stopping short of
  // its end, not as a fixed size.
  const float height = std::max(std::min(kGuideScrollMax * ui_zoom_, room), ImGui::GetFrameHeight());
  // Width 0 takes all the width the window has left. BeginChild returns false when the area is
  // collapsed or wholly clipped, and the sections are then not laid out.
  if (ImGui::BeginChild("guide_scroll", ImVec2(0.0f, height), false)) body();
  // Outside the if on purpose: ImGui wants EndChild after every BeginChild, whatever it returned,
  // or its window stack no longer matches.
  ImGui::EndChild();
}

void QuickGuide::body() {
  // Counted by index because the gap at the end of the loop has to know whether another section
  // follows.
  for (std::size_t i = 0; i < kSections.size(); ++i) {
    const GuideSection& section = kSections[i];
    // Pushed and popped within the same pass, around the title alone. A push left open would tint
    // the body too and leave ImGui's style stack unbalanced.
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(kTitleOrange.r, kTitleOrange.g, kTitleOrange.b, 255));
    ui::strong(i18n::tr(section.title));
    ImGui::PopStyleColor();
    // The bodies break lines only between points, so a long point has to wrap at the window's
    // width, also in languages that need more room than the Vietnamese.
    ui::wrapped(i18n::tr(section.body));
    // An invisible item that adds space between sections, on top of ImGui's own item spacing. The
    // last section gets none, so 17 sections have 16 gaps and the scroll area does not end in an
    // extra blank strip.
    if (i + 1 < kSections.size()) ImGui::Dummy(ImVec2(0.0f, kSectionGap * ui_zoom_));
  }
}

}  // namespace tarnis::app
