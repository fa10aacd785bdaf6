#pragma once
// The thin GPU layer under the renderer: RAII OpenGL objects with labels, the
// fixed binding plan, pipelines as program + vertex layout + state block,
// bind groups as values holding shared handles, framebuffer passes,
// fences with pixel-buffer read-backs, and timestamp queries.
//
// Binding plan (every shader declares its bindings with layout(binding=...)):
//   uniform block binding = group * 4 + binding
//   texture unit          = group * 8 + binding of the texture
// A sampler is bound to the unit of every texture it filters.
//
// No GL header leaks from here: names and enums are plain integers or our
// own enums. Everything runs on the thread whose context is current.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnis::render::gpu {

using Name = std::uint32_t;

constexpr std::uint32_t uniform_slot(std::uint32_t group, std::uint32_t binding) { return group * 4 + binding; }
constexpr std::uint32_t texture_unit(std::uint32_t group, std::uint32_t binding) { return group * 8 + binding; }

// Kinds of GL object that carry labels.
enum class ObjectKind { Buffer, Texture, Sampler, Shader, Program, VertexArray, Framebuffer, Query };

void set_label(ObjectKind kind, Name name, std::string_view label);
// The label the driver holds for the object (empty when none).
std::string label_of(ObjectKind kind, Name name);

// ---- device ----

struct Limits {
  std::int64_t max_uniform_block_size = 0;
  std::int32_t max_texture_size = 0;
  std::int32_t max_array_layers = 0;
  std::int32_t max_3d_texture_size = 0;
  std::int32_t max_samples = 0;
  std::int32_t uniform_offset_alignment = 0;
  float max_anisotropy = 1.0f;  // 1 on a software rasteriser, whatever the driver offers
  std::int32_t timestamp_bits = 0;
};

class Device {
 public:
  // Reads the limits of the context current on this thread and installs the
  // debug-message callback (warnings under "tarnis::render"). Fails when no
  // GL 4.5 context is current.
  static util::Result<std::shared_ptr<Device>> create();
  // A device with the given limits and no callback, for code that must be
  // checked against limits this machine does not have.
  static std::shared_ptr<Device> with_limits(const Limits& limits, std::string description);

  const Limits& limits() const { return limits_; }
  bool has_timestamps() const { return limits_.timestamp_bits > 0; }
  const std::string& description() const { return description_; }
  // The driver rasterises on the CPU (Mesa's llvmpipe or softpipe).
  bool is_software() const;

  // Who hears the driver's error messages (besides the render log): the
  // application's handler of GPU errors nobody else caught. Only the newest
  // device made by create() hears them, as the context has one callback; an
  // empty function removes the handler. The callback may run on a driver
  // thread, so the handler is called under a lock of its own.
  void set_error_handler(std::function<void(std::string_view)> handler);

  struct ErrorSlot;  // shared with the context's callback

 private:
  Limits limits_;
  std::string description_;
  std::shared_ptr<ErrorSlot> errors_;
};

// ---- formats ----

enum class Format { R8, R16F, R32F, R32UI, RGBA8, SRGB8_A8, RGBA16F, RGBA32F, Depth32F, RGBA32UI };

std::uint32_t bytes_per_texel(Format format);

// The most bytes one read or copy of texels moves: GL counts them in a
// signed 32-bit number.
constexpr std::uint64_t kMaxTransferBytes = 0x7FFFFFFF;

// ---- buffers ----

class Buffer {
 public:
  enum Usage : std::uint32_t {
    kWritable = 1,  // later writes through write()
    kReadable = 2,  // mapped for reading (read-backs)
  };

  // Immutable storage of `size` bytes, filled with `initial` (zeros when empty).
  static std::shared_ptr<Buffer> create(std::string_view label, std::size_t size, std::span<const std::byte> initial,
                                        std::uint32_t usage = kWritable);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  void write(std::size_t offset, std::span<const std::byte> bytes);
  // Reads the contents back (waits for the GPU).
  std::vector<std::byte> read(std::size_t offset, std::size_t size) const;
  // Maps the first `size` bytes of a kReadable buffer for reading and hands
  // them to `use` while they are mapped: a finished read-back is read where
  // it lies. False, without calling `use`, when nothing could be mapped.
  bool read_mapped(std::size_t size, const std::function<void(std::span<const std::byte>)>& use) const;

  Name name() const { return name_; }
  std::size_t size() const { return size_; }
  const std::string& label() const { return label_; }

 private:
  Buffer() = default;
  Name name_ = 0;
  std::size_t size_ = 0;
  std::string label_;
};

template <typename T>
std::span<const std::byte> bytes_of(const T& value) {
  return std::as_bytes(std::span<const T, 1>(&value, 1));
}
template <typename T>
std::span<const std::byte> bytes_of(const std::vector<T>& values) {
  return std::as_bytes(std::span<const T>(values));
}

// ---- textures ----

enum class TextureKind { D2, D2Array, D3, D2Multisample };

struct TextureDesc {
  TextureKind kind = TextureKind::D2;
  Format format = Format::RGBA8;
  std::uint32_t width = 1, height = 1;
  std::uint32_t depth_or_layers = 1;
  std::uint32_t levels = 1;
  std::uint32_t samples = 1;
};

class Texture {
 public:
  // Immutable storage (glTextureStorage*): texelFetch reads 0 from anything else.
  static std::shared_ptr<Texture> create(std::string_view label, const TextureDesc& desc);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Writes a box of tightly packed texels (rows of width * texel bytes) to
  // one level; z is the layer of an array or the slice of a volume.
  void write(std::uint32_t level, std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t width,
             std::uint32_t height, std::uint32_t depth, std::span<const std::byte> texels);
  // Writes a rectangle of a 2-D texture's level whose rows lie
  // `row_texels` texels apart in `texels` (at least `width`).
  void write_rows(std::uint32_t level, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                  std::uint32_t row_texels, std::span<const std::byte> texels);
  // Reads one level back, tightly packed (waits for the GPU).
  std::vector<std::byte> read(std::uint32_t level) const;
  // Reads the width x height rectangle of level 0 at (x, y) of a 2-D
  // texture into `out`, tightly packed (waits for the GPU). False, reading
  // nothing, when `out` is shorter than the rectangle.
  bool read_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                 std::span<std::byte> out) const;
  // Starts a copy of the width x height rectangle of level 0 at (x, y) into
  // `buffer`, rows `row_bytes` apart (a multiple of the texel size, at least
  // a row). The copy runs on the GPU: a Fence made after it tells when the
  // buffer holds it.
  void copy_rect_to_buffer(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                           const Buffer& buffer, std::uint64_t row_bytes) const;

  // A 2-D texture that sees `levels` levels of this 2-D texture's storage,
  // from `first_level` on, as its own levels 0.. (a view: it shares the
  // texels, it copies nothing), read as `format`, which must have the same
  // texel size (RGBA8 over SRGB8_A8 reads the bytes without sRGB decoding).
  // Levels past the storage's last are left out.
  std::shared_ptr<Texture> create_view(std::string_view label, Format format, std::uint32_t first_level,
                                       std::uint32_t levels) const;
  // One level seen as the only level, in this texture's format. Passes that
  // draw one level from the level above sample through such a view, so that
  // no texture is sampled and drawn into at once.
  std::shared_ptr<Texture> level_view(std::uint32_t level, std::string_view label) const {
    return create_view(label, desc_.format, level, 1);
  }

  Name name() const { return name_; }
  const TextureDesc& desc() const { return desc_; }
  const std::string& label() const { return label_; }
  std::uint32_t level_width(std::uint32_t level) const;
  std::uint32_t level_height(std::uint32_t level) const;

 private:
  Texture() = default;
  Name name_ = 0;
  TextureDesc desc_;
  std::string label_;
};

// Copies a rectangle of texels between two textures of the same texel size
// (raw bytes: an sRGB texture copies into an RGBA8 one unchanged).
void copy_texels(const Texture& from, std::uint32_t from_level, std::uint32_t from_x, std::uint32_t from_y,
                 const Texture& to, std::uint32_t to_level, std::uint32_t to_x, std::uint32_t to_y, std::uint32_t width,
                 std::uint32_t height);

// Number of levels of a full mip chain for the given size.
std::uint32_t full_mip_count(std::uint32_t width, std::uint32_t height);

// ---- samplers ----

enum class Wrap { Repeat, ClampToEdge };
enum class Filter { Nearest, Linear };

struct SamplerDesc {
  Wrap wrap = Wrap::ClampToEdge;
  Filter mag = Filter::Linear, min = Filter::Linear, mip = Filter::Linear;
  float lod_min = 0.0f, lod_max = 32.0f;
  float anisotropy = 1.0f;
};

class Sampler {
 public:
  // Anisotropy above the device's limit is clamped to it.
  static std::shared_ptr<Sampler> create(std::string_view label, const SamplerDesc& desc, const Device& device);
  ~Sampler();
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;
  Name name() const { return name_; }
  const SamplerDesc& desc() const { return desc_; }

 private:
  Sampler() = default;
  Name name_ = 0;
  SamplerDesc desc_;
};

// ---- shaders and programs ----

enum class Stage { Vertex, Fragment };

class Shader {
 public:
  // Compiles the concatenated sources; a failure carries the driver's log.
  static util::Result<std::shared_ptr<Shader>> compile(std::string_view label, Stage stage,
                                                       std::span<const std::string_view> sources);
  ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;
  Name name() const { return name_; }

 private:
  Shader() = default;
  Name name_ = 0;
};

class Program {
 public:
  static util::Result<std::shared_ptr<Program>> link(std::string_view label, const std::shared_ptr<Shader>& vertex,
                                                     const std::shared_ptr<Shader>& fragment);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  Name name() const { return name_; }

 private:
  Program() = default;
  Name name_ = 0;
  std::shared_ptr<Shader> vertex_, fragment_;
};

// ---- vertex layouts ----

enum class AttribType {
  F32,      // float components
  U32,      // integer components read as uint
  Snorm8,   // signed normalised bytes
  Unorm8,   // unsigned normalised bytes
  U8,       // integer bytes read as uint
  Unorm16,  // unsigned normalised 16-bit
};

struct VertexAttrib {
  std::uint32_t location = 0;
  std::uint32_t buffer = 0;  // vertex buffer slot
  AttribType type = AttribType::F32;
  std::uint32_t components = 4;
  std::uint32_t offset = 0;
};

struct VertexBufferSlot {
  std::uint32_t stride = 0;
  bool per_instance = false;
};

struct VertexLayout {
  std::string name;
  std::vector<VertexBufferSlot> buffers;
  std::vector<VertexAttrib> attribs;
};

// ---- pipelines ----

enum class BlendFactor { Zero, One, SrcAlpha, OneMinusSrcAlpha, Dst, Src, Constant, OneMinusConstant };
enum class BlendOp { Add };

struct BlendComponent {
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
  BlendOp op = BlendOp::Add;
};

struct ColorTarget {
  Format format = Format::RGBA16F;
  std::optional<std::pair<BlendComponent, BlendComponent>> blend;  // colour, alpha; none = replace
  bool write = true;                                               // all four channels, or none
};

enum class DepthMode { None, TestOnly, TestWrite };
enum class Cull { None, Front, Back };
enum class Topology { Triangles, Lines };

struct PipelineState {
  std::vector<ColorTarget> targets;
  DepthMode depth = DepthMode::None;
  bool depth_bias = false;  // constant 2, slope 1, toward the viewer under reverse-Z
  Cull cull = Cull::None;
  Topology topology = Topology::Triangles;
  bool srgb_write = false;  // the target is sRGB-encoded on write
  std::uint32_t sample_count = 1;
};

struct BindGroupLayout;

struct PipelineLayout {
  std::string label;
  std::vector<std::shared_ptr<const BindGroupLayout>> groups;
};

class Pipeline {
 public:
  static std::shared_ptr<Pipeline> create(std::string_view label, std::shared_ptr<Program> program,
                                          std::shared_ptr<const PipelineLayout> layout, const VertexLayout& vertices,
                                          PipelineState state);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Makes the program, vertex array and fixed-function state current.
  void bind() const;
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::size_t offset = 0) const;
  void set_index_buffer(const Buffer& buffer) const;

  // Draws with the bound pipeline.
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
            std::uint32_t first_instance = 0) const;
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                    std::int32_t base_vertex, std::uint32_t first_instance, bool u16_indices = false) const;

  const PipelineState& state() const { return state_; }
  const std::shared_ptr<Program>& program() const { return program_; }
  const std::shared_ptr<const PipelineLayout>& layout() const { return layout_; }

 private:
  Pipeline() = default;
  std::string label_;
  std::shared_ptr<Program> program_;
  std::shared_ptr<const PipelineLayout> layout_;
  VertexLayout vertices_;
  PipelineState state_;
  Name vao_ = 0;
};

// ---- bind groups ----

enum class BindingKind { UniformBuffer, Texture, Sampler };

struct LayoutEntry {
  std::uint32_t binding = 0;
  BindingKind kind = BindingKind::UniformBuffer;
  // The GL slots: a uniform block binding, a texture unit, or every texture
  // unit a sampler serves.
  std::vector<std::uint32_t> slots;
};

struct BindGroupLayout {
  std::string label;
  std::uint32_t group = 0;
  std::vector<LayoutEntry> entries;
  const LayoutEntry* find(std::uint32_t binding) const;
};

struct BindResource {
  std::uint32_t binding = 0;
  std::shared_ptr<Buffer> buffer;
  std::size_t offset = 0;
  std::size_t size = 0;  // 0: to the end of the buffer
  std::shared_ptr<Texture> texture;
  std::shared_ptr<Sampler> sampler;
};

class BindGroup {
 public:
  // Fails when a binding of the layout is missing or holds the wrong kind.
  static util::Result<std::shared_ptr<BindGroup>> create(std::string_view label,
                                                         std::shared_ptr<const BindGroupLayout> layout,
                                                         std::vector<BindResource> resources);
  void apply() const;
  // Applies the group with the uniform buffer at `binding` moved by
  // `dynamic_offset` bytes (a dynamic offset).
  void apply(std::uint32_t binding, std::size_t dynamic_offset) const;

  const std::string& label() const { return label_; }
  const BindResource* resource(std::uint32_t binding) const;

 private:
  std::string label_;
  std::shared_ptr<const BindGroupLayout> layout_;
  std::vector<BindResource> resources_;
};

// ---- framebuffer passes ----

enum class LoadOp { Load, Clear };
enum class StoreOp { Store, Discard };

struct ColorAttachment {
  std::shared_ptr<Texture> texture;
  std::uint32_t level = 0;
  std::optional<std::uint32_t> layer;  // one layer of an array or volume
  LoadOp load = LoadOp::Clear;
  std::array<double, 4> clear{0.0, 0.0, 0.0, 0.0};  // integer targets clear to the truncated values
  StoreOp store = StoreOp::Store;
};

struct DepthAttachment {
  std::shared_ptr<Texture> texture;
  LoadOp load = LoadOp::Clear;
  float clear = 0.0f;  // reverse-Z: 0 is infinitely far
  StoreOp store = StoreOp::Discard;
};

class RenderPass {
 public:
  static util::Result<std::unique_ptr<RenderPass>> create(std::string_view label, std::vector<ColorAttachment> colors,
                                                          std::optional<DepthAttachment> depth);
  ~RenderPass();
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;

  // Binds the framebuffer, sets the viewport, reverse-Z clip state and clears
  // what the attachments ask for.
  void begin() const;
  // Discards what the attachments do not store and restores the clip state
  // the interface expects.
  void end() const;
  // The clear value of colour attachment `index` from the next begin() on.
  void set_clear(std::uint32_t index, std::array<double, 4> value);
  // Copies colour attachment `index` (multisampled) into `target`'s
  // attachment of the same index.
  void resolve_into(const RenderPass& target, std::uint32_t index) const;

  Name framebuffer() const { return fbo_; }

 private:
  RenderPass() = default;
  Name fbo_ = 0;
  std::vector<ColorAttachment> colors_;
  std::optional<DepthAttachment> depth_;
  std::uint32_t width_ = 0, height_ = 0;
};

// The constant of BlendFactor::Constant / OneMinusConstant for later draws.
void set_blend_constant(float r, float g, float b, float a);

// The clip-control state (origin, depth mode) in effect, and its restore:
// the renderer's passes change it and leave the interface's own in place.
struct ClipState {
  std::int32_t origin = 0;
  std::int32_t depth_mode = 0;
};
ClipState clip_state();
void restore_clip_state(const ClipState& state);

// ---- fences and read-backs ----

enum class PollStatus { NotReady, Ready, Failed };

class Fence {
 public:
  Fence();  // inserted now, flushed
  ~Fence();
  Fence(const Fence&) = delete;
  Fence& operator=(const Fence&) = delete;
  PollStatus poll() const;
  // Waits up to `timeout`; a timeout is reported as Failed.
  PollStatus wait(std::chrono::milliseconds timeout) const;

 private:
  void* sync_ = nullptr;
};

// An asynchronous copy of a texture level into a pixel-pack buffer.
class Readback {
 public:
  static std::unique_ptr<Readback> start(const Texture& texture, std::uint32_t level);
  PollStatus poll() const { return fence_->poll(); }
  // The packed bytes, top row first; empty unless the copy has finished.
  std::vector<std::byte> take();

 private:
  std::shared_ptr<Buffer> buffer_;
  std::unique_ptr<Fence> fence_;
};

// ---- timestamps ----

class TimestampQuery {
 public:
  explicit TimestampQuery(std::string_view label);
  ~TimestampQuery();
  TimestampQuery(const TimestampQuery&) = delete;
  TimestampQuery& operator=(const TimestampQuery&) = delete;
  void record() const;
  bool available() const;
  std::uint64_t nanoseconds() const;

 private:
  Name name_ = 0;
};

}  // namespace tarnis::render::gpu
