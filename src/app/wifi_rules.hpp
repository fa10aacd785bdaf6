#pragma once
// Pure rules of the phone viewer's frame step and its WiFi window: the own
// views' rationing, the saved key's form, the parts of a viewer address, the
// picture size a device is shown with, and the QR code's drawing.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "remote/qr_code.hpp"
#include "remote/remote.hpp"

namespace tarnis::app {

// Drawn through; declared only, so the stream work that reads these rules
// reaches no drawing code.
class Painter;

// The staging key of the mirror picture's scaled copy: apart from the NDI
// outputs' keys (4 × (0x4D110000 + i) + q).
inline constexpr std::uint64_t kMirrorStreamKey = 0x57494649'00000000ULL;  // "WIFI"
// Own views drop objects smaller than this many pixels.
inline constexpr float kOwnViewCullPx = 2.5f;
// The saved views of viewers that left are freed every this many frames.
inline constexpr std::uint64_t kCleanupEvery = 120;
// At least this long between two renders of one viewer's own view.
inline constexpr std::chrono::milliseconds kOwnViewSpacing{30};

// Own-view renders allowed in one frame: 1 while the window runs below 24
// frames per second (0 counts as not measured yet), else 2.
int own_view_budget(float smoothed_fps);

// Whether a view last rendered at `last` may be rendered again at `now`; a
// time in the future counts as just now.
bool own_view_due(std::chrono::steady_clock::time_point last, std::chrono::steady_clock::time_point now);

// Whether a saved token has the form of a key the server makes: exactly
// kKeyLength characters of KEY_ALPHABET.
bool token_is_key(std::string_view token);

// The host of a viewer URL: the text after "://" up to the ":" before the
// port (the whole rest when there is no such colon).
std::string_view url_host(std::string_view url);

// The picture size a device gets, as "W×H": its own requested size for a
// free view, else the main view's, fitted to its quality's long edge.
std::string client_picture_size(const remote::RemoteClient& client, std::uint32_t main_width,
                                std::uint32_t main_height);

// The mode's name in the device table (a translation key).
std::string_view mode_label(remote::RemoteMode mode);

// The QR code in a `side` × `side` square at `top_left`: a white square
// rounded by 4 points, and every dark module a black square of side
// m + 0.6 at ((c + 3) m, (r + 3) m), m = side / (n + 6), a quiet zone of 3
// modules around.
void draw_qr(Painter& painter, glm::vec2 top_left, float side, const remote::QrModules& qr);

}  // namespace tarnis::app
