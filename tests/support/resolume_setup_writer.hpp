#pragma once
// Writing Advanced Output documents in the media server's own layout for the
// reader's tests and benchmark:
//
//   XmlState > versionInfo, ScreenSetup > Params, CurrentCompositionTextureSize, screens
//   Screen (uniqueId) > Params "Params" (Name, Enabled, Hidden), guides, OutputDevice, layers
//   Slice (uniqueId) > Params "Common", "Input", "Output"; InputRect, OutputRect (orientation, v);
//       Warper > Params (its own Flip), BezierWarper > vertices, Homography > src, dst;
//       SliceMask > Params "Input Mask", ShapeObject > Rect > v, Shape > Contour > points > v
//   OutputDevice > OutputDeviceVirtual (name, size) > Params "Params" (its own Name)
//   DmxScreen > layers > DmxSlice; Mask and Crop layers beside the slices.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tarnis::test {

using XmlPoint = std::array<float, 2>;
using XmlQuad = std::array<XmlPoint, 4>;

struct XmlMask {
  std::vector<XmlPoint> contour;
  bool enabled = true;
  std::optional<bool> invert;
};

struct XmlSlice {
  std::uint64_t id = 0;
  std::string name;  // empty: no Name parameter
  bool enabled = true;
  std::string source = "0:1";
  int flip = 0;
  XmlQuad input{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
  XmlQuad output{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
  float orientation = 0;
  // The Bezier grid of the output rectangle (4 × 4), with vertex 5 moved by
  // this many pixels in x.
  float bezier_offset = 0;
  bool homography = false;  // an identity homography
  std::vector<XmlMask> masks;
};

struct XmlScreen {
  std::string name;        // the element's "name"
  std::string name_param;  // the "Name" parameter's value
  bool enabled = true;
  std::string device = "OutputDeviceVirtual";
  std::string device_name = "Virtual Output";
  std::array<int, 2> device_size{1920, 1080};
  std::vector<XmlSlice> slices;
  int mask_layers = 0;
  int crop_layers = 0;
};

inline std::string xml_points(const std::vector<XmlPoint>& points, const char* indent) {
  std::string out;
  for (const XmlPoint& p : points) out += fmt::format("{}<v x=\"{}\" y=\"{}\"/>\n", indent, p[0], p[1]);
  return out;
}

inline std::string xml_slice(const XmlSlice& s) {
  std::string out = fmt::format("        <Slice uniqueId=\"{}\">\n", s.id);
  out += "          <Params name=\"Common\">\n";
  if (!s.name.empty()) out += fmt::format("            <Param name=\"Name\" T=\"STRING\" default=\"Layer\" value=\"{}\"/>\n", s.name);
  out += fmt::format("            <Param name=\"Enabled\" T=\"BOOL\" default=\"1\" value=\"{}\"/>\n", s.enabled ? 1 : 0);
  out += "          </Params>\n          <Params name=\"Input\">\n";
  out += fmt::format("            <ParamChoice name=\"Input Source\" default=\"0:1\" value=\"{}\"/>\n", s.source);
  out += "          </Params>\n          <Params name=\"Output\">\n";
  out += fmt::format("            <ParamRange name=\"Flip\" T=\"INT\" default=\"0\" value=\"{}\"/>\n", s.flip);
  out += "          </Params>\n";
  out += fmt::format("          <InputRect orientation=\"{}\">\n", s.orientation);
  out += xml_points({s.input.begin(), s.input.end()}, "            ");
  out += fmt::format("          </InputRect>\n          <OutputRect orientation=\"{}\">\n", s.orientation);
  out += xml_points({s.output.begin(), s.output.end()}, "            ");
  out += "          </OutputRect>\n          <Warper>\n";
  // The warper's own flip belongs to the warper, not to the slice.
  out += "            <Params name=\"Output\"><Param name=\"Flip\" value=\"3\"/></Params>\n";
  out += "            <BezierWarper controlWidth=\"4\" controlHeight=\"4\">\n              <vertices>\n";
  std::vector<XmlPoint> grid;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const float u = static_cast<float>(c) / 3;
      const float v = static_cast<float>(r) / 3;
      XmlPoint top{}, bottom{}, p{};
      for (int k = 0; k < 2; ++k) {
        top[k] = s.output[0][k] + (s.output[1][k] - s.output[0][k]) * u;
        bottom[k] = s.output[3][k] + (s.output[2][k] - s.output[3][k]) * u;
        p[k] = top[k] + (bottom[k] - top[k]) * v;
      }
      if (grid.size() == 5) p[0] += s.bezier_offset;
      grid.push_back(p);
    }
  }
  out += xml_points(grid, "                ");
  out += "              </vertices>\n            </BezierWarper>\n";
  if (s.homography) {
    const std::string corners = xml_points({s.output.begin(), s.output.end()}, "                ");
    out += "            <Homography>\n              <src>\n" + corners + "              </src>\n              <dst>\n" +
           corners + "              </dst>\n            </Homography>\n";
  }
  out += "          </Warper>\n";
  for (const XmlMask& m : s.masks) {
    out += "          <SliceMask>\n            <Params name=\"Input Mask\">\n";
    out += fmt::format("              <Param name=\"Enabled\" value=\"{}\"/>\n", m.enabled ? 1 : 0);
    if (m.invert) out += fmt::format("              <Param name=\"Invert\" value=\"{}\"/>\n", *m.invert ? 1 : 0);
    out += "            </Params>\n            <ShapeObject>\n              <Rect>\n";
    out += xml_points({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, "                ");
    out += "              </Rect>\n              <Shape>\n                <Contour>\n                  <points>\n";
    out += xml_points(m.contour, "                    ");
    out += "                  </points>\n                </Contour>\n              </Shape>\n            </ShapeObject>\n";
    out += "          </SliceMask>\n";
  }
  out += "        </Slice>\n";
  return out;
}

inline std::string xml_screen(const XmlScreen& screen, int index) {
  std::string out = fmt::format("    <Screen name=\"{}\" uniqueId=\"{}\">\n", screen.name, 9000 + index);
  out += "      <Params name=\"Params\">\n";
  out += fmt::format("        <Param name=\"Name\" T=\"STRING\" default=\"\" value=\"{}\"/>\n", screen.name_param);
  out += fmt::format("        <Param name=\"Enabled\" T=\"BOOL\" default=\"1\" value=\"{}\"/>\n", screen.enabled ? 1 : 0);
  out += "        <Param name=\"Hidden\" T=\"BOOL\" default=\"0\" value=\"0\"/>\n      </Params>\n";
  out += "      <guides>\n        <ScreenGuide name=\"ScreenGuide\" type=\"0\"><Params name=\"Params\">"
         "<Param name=\"Name\" value=\"Guide\"/></Params></ScreenGuide>\n      </guides>\n";
  out += fmt::format("      <OutputDevice>\n        <{} name=\"{}\" deviceId=\"42\" width=\"{}\" height=\"{}\">\n",
                     screen.device, screen.device_name, screen.device_size[0], screen.device_size[1]);
  out += "          <Params name=\"Params\"><Param name=\"Name\" value=\"Device Name Not A Screen\"/></Params>\n";
  out += fmt::format("        </{}>\n      </OutputDevice>\n      <layers>\n", screen.device);
  for (const XmlSlice& s : screen.slices) out += xml_slice(s);
  for (int i = 0; i < screen.mask_layers; ++i) out += "        <Mask uniqueId=\"1\"><Params name=\"Common\"/></Mask>\n";
  for (int i = 0; i < screen.crop_layers; ++i) out += "        <Crop uniqueId=\"2\"/>\n";
  out += "      </layers>\n    </Screen>\n";
  return out;
}

// A whole document; `preferences` writes the root ScreenSetup alone, as the
// server's preferences file does. `comp` is the composition size written;
// `dmx_slices` the DmxSlice layers of the DMX screen after the others (none:
// no DMX screen).
inline std::string advanced_output_xml(const std::vector<XmlScreen>& screens, bool preferences = false,
                                       std::array<std::uint64_t, 2> comp = {1920, 1080}, int dmx_slices = 1) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  if (!preferences) {
    out += "<XmlState name=\"Advanced Output\">\n";
    out += "  <versionInfo name=\"Resolume Arena\" majorVersion=\"7\" minorVersion=\"27\" microVersion=\"0\" "
           "revision=\"45231\"/>\n";
  }
  out += "  <ScreenSetup name=\"ScreenSetup\">\n    <Params name=\"ScreenSetupParams\"/>\n";
  out += fmt::format("    <CurrentCompositionTextureSize width=\"{}\" height=\"{}\"/>\n  <screens>\n", comp[0], comp[1]);
  for (std::size_t i = 0; i < screens.size(); ++i) out += xml_screen(screens[i], static_cast<int>(i));
  if (dmx_slices > 0) {
    out += "    <DmxScreen name=\"Lumiverse\" uniqueId=\"77\">\n      <layers>\n";
    for (int i = 0; i < dmx_slices; ++i) {
      out += fmt::format("        <DmxSlice uniqueId=\"{}\"><Params name=\"Common\"><Param name=\"Name\" value=\"Dmx\"/>"
                         "</Params><InputRect><v x=\"0\" y=\"0\"/><v x=\"1\" y=\"0\"/><v x=\"1\" y=\"1\"/>"
                         "<v x=\"0\" y=\"1\"/></InputRect></DmxSlice>\n",
                         78 + i);
    }
    out += "      </layers>\n    </DmxScreen>\n";
  }
  out += "  </screens>\n  </ScreenSetup>\n";
  if (!preferences) out += "</XmlState>\n";
  return out;
}

inline XmlQuad rect_quad(float x, float y, float w, float h) { return {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}}; }

// A set-up as a show's designer builds one for a tall composition: three
// virtual outputs of 800 × 600 with nine slices each, "LED 1" to "LED 27"
// (ids 101 to 127), cut from a 4000 × 8800 composition in a 3 × 9 grid of
// 1200 × 900. Every slice is 400 × 300 on its output and placed off the
// output's canvas by more than its own size (left, right, above, below and
// beyond a corner), as the server allows.
inline std::vector<XmlScreen> overhanging_outputs_setup() {
  constexpr std::array<XmlPoint, 9> kOutputAt{{{-1000, 0},
                                                {1700, 100},
                                                {200, -800},
                                                {100, 1400},
                                                {-900, -700},
                                                {2000, 1500},
                                                {-5000, 3000},
                                                {-450, 950},
                                                {12000, -9000}}};
  std::vector<XmlScreen> screens;
  for (int s = 0; s < 3; ++s) {
    XmlScreen screen{.name = fmt::format("Screen {}", s + 1), .name_param = fmt::format("Screen {}", s + 1),
                     .device_name = fmt::format("Virtual Output {}", s + 1), .device_size = {800, 600}};
    for (int k = 0; k < 9; ++k) {
      const int n = s * 9 + k;
      const XmlPoint at = kOutputAt[static_cast<std::size_t>(k)];
      screen.slices.push_back({.id = static_cast<std::uint64_t>(101 + n),
                               .name = fmt::format("LED {}", n + 1),
                               .input = rect_quad(static_cast<float>(n % 3 * 1300 + 50),
                                                  static_cast<float>(n / 3 * 970 + 50), 1200, 900),
                               .output = rect_quad(at[0], at[1], 400, 300)});
    }
    screens.push_back(std::move(screen));
  }
  return screens;
}

// The server's preferences file while a preset is active: nothing but the
// root ScreenSetup naming the preset (without its ".xml") and the version.
inline std::string preset_pointer_xml(const std::string& preset) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ScreenSetup name=\"ScreenSetup\" presetFile=\"{}\">\n"
      "  <versionInfo name=\"Resolume Arena\" majorVersion=\"7\" minorVersion=\"17\" microVersion=\"0\" "
      "revision=\"12345\"/>\n</ScreenSetup>\n",
      preset);
}

}  // namespace tarnis::test
