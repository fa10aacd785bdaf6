/*
 * Wraps OpenGL 4.5 objects in C++ types that create, label and delete them, using direct state
 * access so that building a resource seldom disturbs what is bound. Device::create comes first: it
 * reads the limits and installs the debug callback. Drawing then runs as RenderPass::begin,
 * Pipeline::bind, BindGroup::apply, the draw calls and RenderPass::end. The context is shared
 * state that persists between calls, so bind and begin set what they depend on, and transfers set
 * the pixel-store values they change from the defaults. Readback pairs a buffer with a Fence to
 * fetch texels without stalling.
 */
#include "render/gpu.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <mutex>

#include "util/log.hpp"

namespace tarnis::render::gpu {

// Held through a shared_ptr apart from the Device, so a debug message that is being delivered can
// keep the handler alive while the device goes away. The mutex guards handler, both when it is
// replaced and while it runs.
struct Device::ErrorSlot {
  std::mutex mutex;
  std::function<void(std::string_view)> handler;
};

namespace {

GLenum gl_identifier(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Buffer: return GL_BUFFER;
    case ObjectKind::Texture: return GL_TEXTURE;
    case ObjectKind::Sampler: return GL_SAMPLER;
    case ObjectKind::Shader: return GL_SHADER;
    case ObjectKind::Program: return GL_PROGRAM;
    case ObjectKind::VertexArray: return GL_VERTEX_ARRAY;
    case ObjectKind::Framebuffer: return GL_FRAMEBUFFER;
    case ObjectKind::Query: return GL_QUERY;
  }
  // Reached only by a value outside the cases above. Leaving out a default label lets compilers
  // warn when an enumerator is added without a case.
  return GL_BUFFER;
}

// The GL view of one Format: internal is what storage is allocated with, while pixel_format and
// pixel_type describe texels in client memory and pixel buffers. bytes must agree with that pair,
// since every transfer size is computed from it: GL_RGBA with GL_HALF_FLOAT is 4 x 2 = 8.
struct FormatInfo {
  GLenum internal;
  GLenum pixel_format;
  GLenum pixel_type;
  std::uint32_t bytes;
  // Integer formats need the _INTEGER pixel formats for transfers and the unsigned clear call in
  // RenderPass::begin.
  bool integer;
};

FormatInfo format_info(Format format) {
  switch (format) {
    case Format::R8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false};
    case Format::R16F: return {GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false};
    case Format::R32F: return {GL_R32F, GL_RED, GL_FLOAT, 4, false};
    case Format::R32UI: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, true};
    case Format::RGBA32UI: return {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16, true};
    case Format::RGBA8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false};
    case Format::SRGB8_A8: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false};
    case Format::RGBA16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false};
    case Format::RGBA32F: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false};
    case Format::Depth32F: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false};
}

// The pixel read calls take their buffer size as a GLsizei. Tying the limit to that type means a
// size checked against kMaxTransferBytes can be cast without turning negative.
static_assert(kMaxTransferBytes == static_cast<std::uint64_t>(std::numeric_limits<GLsizei>::max()));

GLenum gl_target(TextureKind kind) {
  switch (kind) {
    case TextureKind::D2: return GL_TEXTURE_2D;
    case TextureKind::D2Array: return GL_TEXTURE_2D_ARRAY;
    case TextureKind::D3: return GL_TEXTURE_3D;
    case TextureKind::D2Multisample: return GL_TEXTURE_2D_MULTISAMPLE;
  }
  return GL_TEXTURE_2D;
}

GLenum gl_blend_factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return GL_DST_COLOR;
    case BlendFactor::Src: return GL_SRC_COLOR;
    // The constant factors read the colour given to set_blend_constant, which is context state
    // that Pipeline::bind does not set.
    case BlendFactor::Constant: return GL_CONSTANT_COLOR;
    case BlendFactor::OneMinusConstant: return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ONE;
}

GLenum gl_mode(Topology t) { return t == Topology::Lines ? GL_LINES : GL_TRIANGLES; }

// The error slot of the device that installed the context's callback last;
// weak, so a device that is gone is never called.
std::mutex& current_errors_mutex() {
  static std::mutex m;
  return m;
}
// Lock current_errors_mutex() around any use of the returned reference: the driver may call
// debug_message from a thread of its own while a device is being created.
std::weak_ptr<Device::ErrorSlot>& current_errors() {
  static std::weak_ptr<Device::ErrorSlot> slot;
  return slot;
}

// Logs each message above notification severity, then passes those of type error to the handler of
// the current device. The signature and GLAPIENTRY must match what glDebugMessageCallback expects.
void GLAPIENTRY debug_message(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                              const GLchar* message, const void* /*user*/) {
  (void)source;
  if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) return;
  // A negative length means that the text ends in a NUL instead of having a stated size.
  const std::string_view text(message, length >= 0 ? static_cast<std::size_t>(length) : std::strlen(message));
  util::logger("tarnis::render")
      ->warn("GL message {} (type 0x{:04x}, severity 0x{:04x}): {}", id, type, severity, text);
  if (type != GL_DEBUG_TYPE_ERROR) return;
  // The weak pointer is turned into a strong one under the global lock, which is released before
  // the handler runs. The slot then survives its device for the length of the call, and a slow
  // handler does not hold up Device::create.
  std::shared_ptr<Device::ErrorSlot> slot;
  {
    const std::lock_guard lock(current_errors_mutex());
    slot = current_errors().lock();
  }
  if (!slot) return;
  // The handler runs with this mutex held, so it must not call set_error_handler on the same
  // device: the mutex is not recursive.
  const std::lock_guard lock(slot->mutex);
  if (slot->handler) slot->handler(text);
}

std::string_view stage_name(Stage stage) { return stage == Stage::Vertex ? "vertex" : "fragment"; }

}  // namespace

// The length is passed explicitly, so the label needs no terminating NUL. The name must already
// belong to a real object; a name merely reserved by a glGen call is not enough.
void set_label(ObjectKind kind, Name name, std::string_view label) {
  glObjectLabel(gl_identifier(kind), name, static_cast<GLsizei>(label.size()), label.data());
}

std::string label_of(ObjectKind kind, Name name) {
  // GL cuts the label to fit, NUL included, so at most 255 characters come back. length leaves out
  // the NUL and stays 0 if the call fails, which gives an empty string.
  std::array<char, 256> text{};
  GLsizei length = 0;
  glGetObjectLabel(gl_identifier(kind), name, static_cast<GLsizei>(text.size()), &length, text.data());
  return std::string(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

// ---- device ----

util::Result<std::shared_ptr<Device>> Device::create() {
  // A null version string is how a missing context shows itself here, before any other query
  // relies on one.
  const GLubyte* version = glGetString(GL_VERSION);
  if (version == nullptr) return util::Error("no OpenGL context is current");
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // 4.5 brought the direct state access calls and glClipControl used throughout. A 4.4 context is
  // refused; 4.5 and 5.0 would both pass.
  if (major < 4 || (major == 4 && minor < 5)) {
    return util::Error(fmt::format("OpenGL 4.5 is needed, the context offers {}.{}", major, minor));
  }
  auto device = std::make_shared<Device>();
  Limits& l = device->limits_;
  GLint64 block = 0;
  glGetInteger64v(GL_MAX_UNIFORM_BLOCK_SIZE, &block);
  l.max_uniform_block_size = block;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &l.max_texture_size);
  // Larger sides than this are never asked for, and some drivers report
  // sizes they cannot allocate.
  l.max_texture_size = std::min(l.max_texture_size, 16384);
  glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &l.max_array_layers);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &l.max_3d_texture_size);
  glGetIntegerv(GL_MAX_SAMPLES, &l.max_samples);
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &l.uniform_offset_alignment);
  // Anisotropic filtering became core in 4.6, which epoxy reports as 46; older contexts need one
  // of the two extensions. The EXT enum has the same value as the core one. Without support the
  // query is skipped, as it would raise a GL error.
  if (epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
      epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || epoxy_gl_version() >= 46) {
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &l.max_anisotropy);
  }
  // GL allows a counter of 0 bits, which means that timestamps carry no information on this
  // driver.
  glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &l.timestamp_bits);
  const auto text = [](GLenum what) {
    const GLubyte* s = glGetString(what);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  // Must be set before is_software() is asked below, because that searches this text for the
  // renderer's name.
  device->description_ = fmt::format("{} — OpenGL {}", text(GL_RENDERER), text(GL_VERSION));
  // Mesa's software anisotropic filter sizes its footprint from the
  // derivatives without the sampler's limit: one 2 x 2 block whose texture
  // coordinates jump far apart scans millions of texels and holds the frame
  // for minutes. On the CPU the filter is not worth that risk.
  if (device->is_software()) l.max_anisotropy = 1.0f;

  // The slot is published before the callback is installed, so the first message already finds it.
  // The callback gets no user pointer and looks the slot up through current_errors(), so creating
  // a second device redirects errors to that one.
  device->errors_ = std::make_shared<ErrorSlot>();
  {
    const std::lock_guard lock(current_errors_mutex());
    current_errors() = device->errors_;
  }
  glEnable(GL_DEBUG_OUTPUT);
  glDebugMessageCallback(debug_message, nullptr);
  // Stops notifications at the driver, which spares the call into debug_message for messages it
  // would drop anyway.
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
  return device;
}

void Device::set_error_handler(std::function<void(std::string_view)> handler) {
  if (!errors_) errors_ = std::make_shared<ErrorSlot>();  // a device without callback keeps it unheard
  const std::lock_guard lock(errors_->mutex);
  // Replaces the earlier handler; an empty function turns delivery off, since debug_message tests
  // it before calling.
  errors_->handler = std::move(handler);
}

// Looks for the names of known CPU renderers anywhere in the description, so a description passed
// to with_limits counts just as well.
bool Device::is_software() const {
  for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer"})
    if (description_.find(name) != std::string::npos) return true;
  return false;
}

// Fills in a device from given values without making GL calls here or installing a callback. It
// creates no error slot, which is why set_error_handler makes one on demand.
std::shared_ptr<Device> Device::with_limits(const Limits& limits, std::string description) {
  auto device = std::make_shared<Device>();
  device->limits_ = limits;
  device->description_ = std::move(description);
  return device;
}

std::uint32_t bytes_per_texel(Format format) { return format_info(format).bytes; }

// ---- buffers ----

std::shared_ptr<Buffer> Buffer::create(std::string_view label, std::size_t size, std::span<const std::byte> initial,
                                       std::uint32_t usage) {
  // Owned from the start, so the destructor cleans up on every way out. The constructor is called
  // directly because make_shared has no access to a non-public one.
  std::shared_ptr<Buffer> b(new Buffer());
  b->size_ = size;
  b->label_ = std::string(label);
  glCreateBuffers(1, &b->name_);
  // The storage is immutable and these flags are fixed for its lifetime: write needs kWritable and
  // read_mapped needs kReadable. read works with neither, since glGetNamedBufferSubData asks for
  // no flag.
  GLbitfield flags = 0;
  if (usage & kWritable) flags |= GL_DYNAMIC_STORAGE_BIT;
  if (usage & kReadable) flags |= GL_MAP_READ_BIT;
  std::vector<std::byte> zeros;
  const void* data = nullptr;
  // Initial data that covers the buffer is used in place and any excess is ignored. Shorter data
  // is padded with zeros, so no byte starts undefined: size 16 with 10 initial bytes gives those
  // 10 and 6 zeros.
  if (initial.size() >= size) {
    data = initial.data();
  } else {
    zeros.assign(size, std::byte{0});
    std::copy(initial.begin(), initial.end(), zeros.begin());
    data = zeros.data();
  }
  // GL rejects a storage size of 0, so an empty buffer still gets one byte, while size_ stays 0
  // and keeps write and read from touching it.
  glNamedBufferStorage(b->name_, static_cast<GLsizeiptr>(std::max<std::size_t>(size, 1)), data, flags);
  set_label(ObjectKind::Buffer, b->name_, label);
  return b;
}

Buffer::~Buffer() {
  if (name_ != 0) glDeleteBuffers(1, &name_);
}

// Writing past the end is a caller's error that asserts in debug builds; with asserts off the data
// is cut to fit. In a buffer of 100 bytes, 20 bytes at offset 90 store the first 10.
void Buffer::write(std::size_t offset, std::span<const std::byte> bytes) {
  assert(offset + bytes.size() <= size_);
  if (offset >= size_) return;
  const std::size_t n = std::min(bytes.size(), size_ - offset);
  glNamedBufferSubData(name_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(n), bytes.data());
}

// Clamps to the buffer, so the result can be shorter than asked for, and empty when offset is at
// or past the end. The call waits until the GPU has finished writing the range.
std::vector<std::byte> Buffer::read(std::size_t offset, std::size_t size) const {
  if (offset >= size_) return {};
  std::vector<std::byte> out(std::min(size, size_ - offset));
  glGetNamedBufferSubData(name_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(out.size()), out.data());
  return out;
}

// Maps the first size bytes and lends them to use. The span is valid only inside that call,
// because the memory is unmapped right after it; copy whatever must outlive it. When mapping
// fails, use is not called and the result is false.
bool Buffer::read_mapped(std::size_t size, const std::function<void(std::span<const std::byte>)>& use) const {
  size = std::min(size, size_);
  const void* mapped = glMapNamedBufferRange(name_, 0, static_cast<GLsizeiptr>(size), GL_MAP_READ_BIT);
  if (mapped == nullptr) return false;
  use(std::span(static_cast<const std::byte*>(mapped), size));
  glUnmapNamedBuffer(name_);
  return true;
}

// ---- textures ----

std::uint32_t full_mip_count(std::uint32_t width, std::uint32_t height) {
  // Counts the halvings of the longer side down to 1, plus the base level. 300 x 200 goes 300,
  // 150, 75, 37, 18, 9, 4, 2, 1, which makes 9 levels. A size of 0 x 0 counts as 1 x 1 and gives
  // 1.
  std::uint32_t side = std::max({width, height, 1u});
  std::uint32_t levels = 1;
  while (side > 1) {
    side >>= 1;
    ++levels;
  }
  return levels;
}

// Allocates immutable storage without filling it, so the texels are undefined until they are
// written, cleared or rendered. Immutable storage is also what create_view needs from its source.
std::shared_ptr<Texture> Texture::create(std::string_view label, const TextureDesc& desc) {
  std::shared_ptr<Texture> t(new Texture());
  t->desc_ = desc;
  t->label_ = std::string(label);
  const FormatInfo f = format_info(desc.format);
  const auto w = static_cast<GLsizei>(desc.width), h = static_cast<GLsizei>(desc.height);
  const auto d = static_cast<GLsizei>(desc.depth_or_layers), levels = static_cast<GLsizei>(desc.levels);
  glCreateTextures(gl_target(desc.kind), 1, &t->name_);
  switch (desc.kind) {
    case TextureKind::D2: glTextureStorage2D(t->name_, levels, f.internal, w, h); break;
    case TextureKind::D2Array:
    case TextureKind::D3: glTextureStorage3D(t->name_, levels, f.internal, w, h, d); break;
    // Multisample textures have no mip chain, so desc.levels is ignored. The last argument asks
    // for fixed sample locations, a setting on which all attachments of one framebuffer must
    // agree.
    case TextureKind::D2Multisample:
      glTextureStorage2DMultisample(t->name_, static_cast<GLsizei>(desc.samples), f.internal, w, h, GL_TRUE);
      break;
  }
  set_label(ObjectKind::Texture, t->name_, label);
  return t;
}

Texture::~Texture() {
  if (name_ != 0) glDeleteTextures(1, &name_);
}

// Halves and rounds down per level with a floor of 1, as GL does: a width of 300 is 37 at level 3.
// Level must stay below 32, since a shift by the full width of the type is undefined.
std::uint32_t Texture::level_width(std::uint32_t level) const { return std::max(desc_.width >> level, 1u); }
std::uint32_t Texture::level_height(std::uint32_t level) const { return std::max(desc_.height >> level, 1u); }

// Uploads a tightly packed block. z and depth select layers of an array or slices of a 3D texture.
// A plain 2D texture ignores z, but depth still enters the size check, so pass 1. Too little data
// asserts, or does nothing when asserts are off.
void Texture::write(std::uint32_t level, std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t width,
                    std::uint32_t height, std::uint32_t depth, std::span<const std::byte> texels) {
  const FormatInfo f = format_info(desc_.format);
  const std::size_t needed = std::size_t{width} * height * depth * f.bytes;
  assert(texels.size() >= needed);
  if (texels.size() < needed || needed == 0) return;
  // Rows are tightly packed: single-byte formats have odd row sizes.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // With GL's default alignment of 4, the 3-byte rows of an R8 image 3 texels wide would be read 4
  // bytes apart, shearing the image and running past the data.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  if (desc_.kind == TextureKind::D2) {
    glTextureSubImage2D(name_, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLsizei>(width), static_cast<GLsizei>(height), f.pixel_format, f.pixel_type,
                        texels.data());
  } else {
    glTextureSubImage3D(name_, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLint>(z), static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                        static_cast<GLsizei>(depth), f.pixel_format, f.pixel_type, texels.data());
  }
}

// Uploads a rectangle out of a larger image in memory whose rows are row_texels apart; texels
// begins at the rectangle's first texel.
void Texture::write_rows(std::uint32_t level, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                         std::uint32_t height, std::uint32_t row_texels, std::span<const std::byte> texels) {
  const FormatInfo f = format_info(desc_.format);
  assert(desc_.kind == TextureKind::D2 && row_texels >= width);
  if (desc_.kind != TextureKind::D2 || row_texels < width || width == 0 || height == 0) return;
  // The last row needs only its own width, not the full stride, so a rectangle at the image's
  // right or bottom edge passes. With row_texels 256, width 10, height 3 and RGBA8: (256 x 2 + 10)
  // x 4 = 2088 bytes.
  const std::size_t needed = (std::size_t{row_texels} * (height - 1) + width) * f.bytes;
  assert(texels.size() >= needed);
  if (texels.size() < needed) return;
  // With an unpack buffer bound, GL would take the data pointer for an offset into that buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_texels));
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  glTextureSubImage2D(name_, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                      static_cast<GLsizei>(width), static_cast<GLsizei>(height), f.pixel_format, f.pixel_type,
                      texels.data());
  // The row length is context state, so it goes back to the default before other uploads can pick
  // up this stride.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Makes a second texture over the same texels: a write through either shows in the other, and GL
// keeps the storage until both are deleted. Level 0 of the view is first_level of the source,
// hence the adjusted width and height.
std::shared_ptr<Texture> Texture::create_view(std::string_view label, Format format, std::uint32_t first_level,
                                              std::uint32_t levels) const {
  assert(desc_.kind == TextureKind::D2 && first_level < desc_.levels && levels >= 1);
  // GL lets views reinterpret texels only within a class of equal texel size. RGBA8 seen as
  // SRGB8_A8 is such a pair, 4 bytes each.
  assert(bytes_per_texel(format) == bytes_per_texel(desc_.format));
  // Cuts the count to the levels that exist: of 5 levels, first_level 3 with levels 4 leaves 2.
  // The inner min keeps the unsigned subtraction from wrapping.
  levels = std::min(levels, desc_.levels - std::min(first_level, desc_.levels));
  std::shared_ptr<Texture> v(new Texture());
  v->desc_ = desc_;
  v->desc_.format = format;
  v->desc_.width = level_width(first_level);
  v->desc_.height = level_height(first_level);
  v->desc_.levels = levels;
  v->label_ = std::string(label);
  // A view needs a name that has never been bound: glGen, not glCreate.
  glGenTextures(1, &v->name_);
  glTextureView(v->name_, GL_TEXTURE_2D, name_, format_info(format).internal, first_level, levels, 0, 1);
  // Only after glTextureView does the generated name denote a texture, so the label has to come
  // last.
  set_label(ObjectKind::Texture, v->name_, label);
  return v;
}

// Copies raw texels on the GPU without scaling or format conversion, so both formats must be
// copy-compatible. It touches layer or slice 0 of each side.
void copy_texels(const Texture& from, std::uint32_t from_level, std::uint32_t from_x, std::uint32_t from_y,
                 const Texture& to, std::uint32_t to_level, std::uint32_t to_x, std::uint32_t to_y, std::uint32_t width,
                 std::uint32_t height) {
  if (width == 0 || height == 0) return;
  glCopyImageSubData(from.name(), gl_target(from.desc().kind), static_cast<GLint>(from_level),
                     static_cast<GLint>(from_x), static_cast<GLint>(from_y), 0, to.name(), gl_target(to.desc().kind),
                     static_cast<GLint>(to_level), static_cast<GLint>(to_x), static_cast<GLint>(to_y), 0,
                     static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1);
}

std::vector<std::byte> Texture::read(std::uint32_t level) const {
  const FormatInfo f = format_info(desc_.format);
  // The slices of a 3D texture halve with each level while array layers do not: 16 slices are 4 at
  // level 2, but 16 layers stay 16. For a 2D texture the field is used as it stands and should be
  // 1.
  const std::uint32_t depth =
      desc_.kind == TextureKind::D3 ? std::max(desc_.depth_or_layers >> level, 1u) : desc_.depth_or_layers;
  std::vector<std::byte> out(std::size_t{level_width(level)} * level_height(level) * depth * f.bytes);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // The row length is not set here, so this read relies on it being 0, the value that read_rect
  // and copy_rect_to_buffer leave behind.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(name_, static_cast<GLint>(level), f.pixel_format, f.pixel_type, static_cast<GLsizei>(out.size()),
                    out.data());
  return out;
}

// Reads a rectangle of level 0, tightly packed, and waits for the GPU. It returns false and leaves
// out untouched when out is too small or the size exceeds kMaxTransferBytes.
bool Texture::read_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                        std::span<std::byte> out) const {
  const FormatInfo f = format_info(desc_.format);
  // Widened before multiplying: 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits and
  // pass the checks.
  const std::uint64_t size = std::uint64_t{width} * height * f.bytes;
  assert(desc_.kind == TextureKind::D2);
  if (out.size() < size || size > kMaxTransferBytes) return false;
  // Synchronous into client memory: no pixel buffer is needed when the
  // caller waits anyway.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glGetTextureSubImage(name_, 0, static_cast<GLint>(x), static_cast<GLint>(y), 0, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height), 1, f.pixel_format, f.pixel_type, static_cast<GLsizei>(size),
                       out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return true;
}

// Queues a copy of a level 0 rectangle into the start of buffer and returns without waiting for
// it. Put a Fence after the call and read the buffer once that is signalled.
void Texture::copy_rect_to_buffer(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                  const Buffer& buffer, std::uint64_t row_bytes) const {
  const FormatInfo f = format_info(desc_.format);
  assert(desc_.kind == TextureKind::D2 && row_bytes % f.bytes == 0 && row_bytes >= std::uint64_t{width} * f.bytes);
  // Counts the last row at full stride, unlike write_rows, so the buffer must hold row_bytes x
  // height even if the final padding stays unused.
  const std::uint64_t size = row_bytes * height;
  assert(size <= buffer.size());
  if (size > buffer.size() || size > kMaxTransferBytes || row_bytes % f.bytes != 0) return;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer.name());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL counts the row length in texels, which is why row_bytes must divide evenly by the texel
  // size. RGBA8 rows 100 texels wide hold 400 bytes; with row_bytes 512 the row length is 128.
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(row_bytes / f.bytes));
  // With a pack buffer bound, the null pointer is offset 0 in that buffer.
  glGetTextureSubImage(name_, 0, static_cast<GLint>(x), static_cast<GLint>(y), 0, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height), 1, f.pixel_format, f.pixel_type, static_cast<GLsizei>(size),
                       nullptr);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // Left bound, this buffer would receive later reads that mean to fill client memory.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// ---- samplers ----

std::shared_ptr<Sampler> Sampler::create(std::string_view label, const SamplerDesc& desc, const Device& device) {
  std::shared_ptr<Sampler> s(new Sampler());
  s->desc_ = desc;
  glCreateSamplers(1, &s->name_);
  const GLint wrap = desc.wrap == Wrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glSamplerParameteri(s->name_, GL_TEXTURE_WRAP_S, wrap);
  glSamplerParameteri(s->name_, GL_TEXTURE_WRAP_T, wrap);
  glSamplerParameteri(s->name_, GL_TEXTURE_WRAP_R, wrap);
  glSamplerParameteri(s->name_, GL_TEXTURE_MAG_FILTER, desc.mag == Filter::Linear ? GL_LINEAR : GL_NEAREST);
  // GL folds the filter within a level and the one between levels into a single enum, so the two
  // settings are combined here.
  GLint min = GL_LINEAR_MIPMAP_LINEAR;
  if (desc.min == Filter::Linear) {
    min = desc.mip == Filter::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
  } else {
    min = desc.mip == Filter::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  }
  glSamplerParameteri(s->name_, GL_TEXTURE_MIN_FILTER, min);
  glSamplerParameterf(s->name_, GL_TEXTURE_MIN_LOD, desc.lod_min);
  glSamplerParameterf(s->name_, GL_TEXTURE_MAX_LOD, desc.lod_max);
  // Without comparison, sampling a depth texture returns the stored depth rather than a pass or
  // fail result.
  glSamplerParameteri(s->name_, GL_TEXTURE_COMPARE_MODE, GL_NONE);
  if (device.limits().max_anisotropy > 1.0f) {
    // desc_ records the value really in force, not the one requested: 16 on a device whose limit
    // is 8 becomes 8, and 1 where the limit allows no anisotropy.
    s->desc_.anisotropy = std::clamp(desc.anisotropy, 1.0f, device.limits().max_anisotropy);
    glSamplerParameterf(s->name_, GL_TEXTURE_MAX_ANISOTROPY_EXT, s->desc_.anisotropy);
  } else {
    s->desc_.anisotropy = 1.0f;
  }
  set_label(ObjectKind::Sampler, s->name_, label);
  return s;
}

Sampler::~Sampler() {
  if (name_ != 0) glDeleteSamplers(1, &name_);
}

// ---- shaders and programs ----

util::Result<std::shared_ptr<Shader>> Shader::compile(std::string_view label, Stage stage,
                                                      std::span<const std::string_view> sources) {
  std::shared_ptr<Shader> s(new Shader());
  s->name_ = glCreateShader(stage == Stage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  // The parts are string views without a guaranteed NUL, so their lengths are handed over beside
  // the pointers. Both arrays must stay in step.
  std::vector<const GLchar*> texts;
  std::vector<GLint> lengths;
  for (std::string_view part : sources) {
    texts.push_back(part.data());
    lengths.push_back(static_cast<GLint>(part.size()));
  }
  glShaderSource(s->name_, static_cast<GLsizei>(texts.size()), texts.data(), lengths.data());
  glCompileShader(s->name_);
  set_label(ObjectKind::Shader, s->name_, label);
  GLint ok = GL_FALSE;
  glGetShaderiv(s->name_, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint length = 0;
    glGetShaderiv(s->name_, GL_INFO_LOG_LENGTH, &length);
    // At least one character, so log.data() has room even when the driver reports no log. The
    // trailing NULs and newlines are stripped below, and an empty result is replaced by a fixed
    // message.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(s->name_, length, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    // Returning here drops the last reference to s, whose destructor deletes the failed shader.
    return util::Error(fmt::format("{}: the {} stage does not compile", label, stage_name(stage)))
        .caused_by(log.empty() ? std::string("the driver gave no log") : log);
  }
  return s;
}

Shader::~Shader() {
  if (name_ != 0) glDeleteShader(name_);
}

// Links the two stages into a program and keeps shared references to both shaders for as long as
// the program exists. Both pointers must be non-null. Inputs and outputs that do not match between
// the stages surface here, not in Shader::compile.
util::Result<std::shared_ptr<Program>> Program::link(std::string_view label, const std::shared_ptr<Shader>& vertex,
                                                     const std::shared_ptr<Shader>& fragment) {
  std::shared_ptr<Program> p(new Program());
  p->vertex_ = vertex;
  p->fragment_ = fragment;
  p->name_ = glCreateProgram();
  glAttachShader(p->name_, vertex->name());
  glAttachShader(p->name_, fragment->name());
  glLinkProgram(p->name_);
  set_label(ObjectKind::Program, p->name_, label);
  GLint ok = GL_FALSE;
  glGetProgramiv(p->name_, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint length = 0;
    glGetProgramiv(p->name_, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(p->name_, length, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return util::Error("linking failed").caused_by(log.empty() ? std::string("the driver gave no log") : log);
  }
  return p;
}

Program::~Program() {
  if (name_ != 0) glDeleteProgram(name_);
}

// ---- pipelines ----

namespace {

// Records the vertex formats without any buffer. Attributes refer to a binding slot, and
// set_vertex_buffer later puts a buffer in that slot, so one layout serves many meshes.
Name make_vertex_array(std::string_view label, const VertexLayout& layout) {
  Name vao = 0;
  glCreateVertexArrays(1, &vao);
  for (std::size_t slot = 0; slot < layout.buffers.size(); ++slot) {
    // Divisor 1 advances the slot once per instance, 0 once per vertex.
    glVertexArrayBindingDivisor(vao, static_cast<GLuint>(slot), layout.buffers[slot].per_instance ? 1 : 0);
  }
  for (const VertexAttrib& a : layout.attribs) {
    const auto comps = static_cast<GLint>(a.components);
    glEnableVertexArrayAttrib(vao, a.location);
    // The IFormat calls deliver integers to the shader and the others floats. A byte of 255
    // arrives as 255 with U8 but as 1.0 with Unorm8, so the shader's input type must match the
    // choice.
    switch (a.type) {
      case AttribType::F32: glVertexArrayAttribFormat(vao, a.location, comps, GL_FLOAT, GL_FALSE, a.offset); break;
      case AttribType::U32: glVertexArrayAttribIFormat(vao, a.location, comps, GL_UNSIGNED_INT, a.offset); break;
      case AttribType::Snorm8: glVertexArrayAttribFormat(vao, a.location, comps, GL_BYTE, GL_TRUE, a.offset); break;
      case AttribType::Unorm8:
        glVertexArrayAttribFormat(vao, a.location, comps, GL_UNSIGNED_BYTE, GL_TRUE, a.offset);
        break;
      case AttribType::U8: glVertexArrayAttribIFormat(vao, a.location, comps, GL_UNSIGNED_BYTE, a.offset); break;
      case AttribType::Unorm16:
        glVertexArrayAttribFormat(vao, a.location, comps, GL_UNSIGNED_SHORT, GL_TRUE, a.offset);
        break;
    }
    // a.buffer is an index into layout.buffers, not a GL buffer name.
    glVertexArrayAttribBinding(vao, a.location, a.buffer);
  }
  set_label(ObjectKind::VertexArray, vao, label);
  return vao;
}

}  // namespace

std::shared_ptr<Pipeline> Pipeline::create(std::string_view label, std::shared_ptr<Program> program,
                                           std::shared_ptr<const PipelineLayout> layout, const VertexLayout& vertices,
                                           PipelineState state) {
  std::shared_ptr<Pipeline> p(new Pipeline());
  p->label_ = std::string(label);
  p->program_ = std::move(program);
  p->layout_ = std::move(layout);
  p->vertices_ = vertices;
  p->state_ = std::move(state);
  p->vao_ = make_vertex_array(label, vertices);
  return p;
}

Pipeline::~Pipeline() {
  if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
}

// Sets the full state the pipeline relies on, including what it switches off, because anything
// omitted would carry over from the pipeline bound before. Call it before draw and draw_indexed,
// which use whichever program and vertex array are current.
void Pipeline::bind() const {
  glUseProgram(program_->name());
  glBindVertexArray(vao_);
  glFrontFace(GL_CCW);
  if (state_.cull == Cull::None) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(state_.cull == Cull::Front ? GL_FRONT : GL_BACK);
  }
  if (state_.depth == DepthMode::None) {
    // With the depth test off GL writes no depth either, so the mask needs no change.
    glDisable(GL_DEPTH_TEST);
  } else {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GEQUAL);  // reverse-Z: larger is nearer
    glDepthMask(state_.depth == DepthMode::TestWrite ? GL_TRUE : GL_FALSE);
  }
  if (state_.depth_bias) {
    // Added to the depth, which under reverse-Z moves toward the viewer.
    glEnable(GL_POLYGON_OFFSET_FILL);
    // The offset is 1 times the polygon's largest depth slope plus 2 times the smallest depth
    // step, so surfaces seen at a grazing angle are moved further.
    glPolygonOffset(1.0f, 2.0f);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  // Blending and write masks are set per draw buffer. Draw buffers beyond state_.targets keep what
  // they had, so the list should cover the colour attachments of the pass.
  for (std::size_t i = 0; i < state_.targets.size(); ++i) {
    const ColorTarget& t = state_.targets[i];
    const auto index = static_cast<GLuint>(i);
    if (t.blend) {
      const auto& [color, alpha] = *t.blend;
      glEnablei(GL_BLEND, index);
      glBlendFuncSeparatei(index, gl_blend_factor(color.src), gl_blend_factor(color.dst), gl_blend_factor(alpha.src),
                           gl_blend_factor(alpha.dst));
      glBlendEquationSeparatei(index, GL_FUNC_ADD, GL_FUNC_ADD);
    } else {
      glDisablei(GL_BLEND, index);
    }
    const GLboolean w = t.write ? GL_TRUE : GL_FALSE;
    glColorMaski(index, w, w, w, w);
  }
  // Makes GL encode linear shader output when the attachment has an sRGB format; other formats are
  // unaffected. RenderPass::end switches it off again.
  if (state_.srgb_write) {
    glEnable(GL_FRAMEBUFFER_SRGB);
  } else {
    glDisable(GL_FRAMEBUFFER_SRGB);
  }
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  glEnable(GL_MULTISAMPLE);
}

// The binding is stored in the pipeline's vertex array, so it lasts across bind calls until
// replaced. Everyone drawing with this pipeline shares it; set the buffers again when the mesh
// changes.
void Pipeline::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::size_t offset) const {
  assert(slot < vertices_.buffers.size());
  if (slot >= vertices_.buffers.size()) return;
  glVertexArrayVertexBuffer(vao_, slot, buffer.name(), static_cast<GLintptr>(offset),
                            static_cast<GLsizei>(vertices_.buffers[slot].stride));
}

// Also stored in the vertex array. The index width is not recorded there; draw_indexed is told it
// on each call.
void Pipeline::set_index_buffer(const Buffer& buffer) const { glVertexArrayElementBuffer(vao_, buffer.name()); }

void Pipeline::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                    std::uint32_t first_instance) const {
  glDrawArraysInstancedBaseInstance(gl_mode(state_.topology), static_cast<GLint>(first_vertex),
                                    static_cast<GLsizei>(vertex_count), static_cast<GLsizei>(instance_count),
                                    first_instance);
}

void Pipeline::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                            std::int32_t base_vertex, std::uint32_t first_instance, bool u16_indices) const {
  // GL wants a byte offset into the index buffer, passed as a pointer: first_index 6 is 12 with
  // 16-bit indices and 24 with 32-bit ones.
  const std::size_t index_size = u16_indices ? 2 : 4;
  glDrawElementsInstancedBaseVertexBaseInstance(gl_mode(state_.topology), static_cast<GLsizei>(index_count),
                                                u16_indices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                                reinterpret_cast<const void*>(std::size_t{first_index} * index_size),
                                                static_cast<GLsizei>(instance_count), base_vertex, first_instance);
}

// ---- bind groups ----

const LayoutEntry* BindGroupLayout::find(std::uint32_t binding) const {
  for (const LayoutEntry& e : entries) {
    if (e.binding == binding) return &e;
  }
  return nullptr;
}

util::Result<std::shared_ptr<BindGroup>> BindGroup::create(std::string_view label,
                                                           std::shared_ptr<const BindGroupLayout> layout,
                                                           std::vector<BindResource> resources) {
  // Checked in both directions: first that every resource has a place in the layout, then that
  // every layout entry has a resource of the right kind. A wrong group fails here with a readable
  // message rather than at draw time.
  for (const BindResource& r : resources) {
    if (layout->find(r.binding) == nullptr) {
      return util::Error(fmt::format("bind group {}: {} has no binding {}", label, layout->label, r.binding));
    }
  }
  for (const LayoutEntry& e : layout->entries) {
    const auto it =
        std::find_if(resources.begin(), resources.end(), [&](const BindResource& r) { return r.binding == e.binding; });
    const char* wanted = e.kind == BindingKind::UniformBuffer ? "a uniform buffer"
                         : e.kind == BindingKind::Texture     ? "a texture"
                                                              : "a sampler";
    // apply dereferences the pointer that matches the entry's kind without a null check, so this
    // test has to come first.
    const bool present = it != resources.end() && ((e.kind == BindingKind::UniformBuffer && it->buffer) ||
                                                   (e.kind == BindingKind::Texture && it->texture) ||
                                                   (e.kind == BindingKind::Sampler && it->sampler));
    if (!present) {
      return util::Error(
          fmt::format("bind group {}: binding {} of {} needs {}", label, e.binding, layout->label, wanted));
    }
  }
  auto group = std::make_shared<BindGroup>();
  group->label_ = std::string(label);
  group->layout_ = std::move(layout);
  group->resources_ = std::move(resources);
  return group;
}

const BindResource* BindGroup::resource(std::uint32_t binding) const {
  for (const BindResource& r : resources_) {
    if (r.binding == binding) return &r;
  }
  return nullptr;
}

// Binds the resources to the GL slots their layout entries list. One binding may feed several
// slots, for instance when more than one shader block or sampler unit uses it.
void BindGroup::apply() const {
  for (const BindResource& r : resources_) {
    const LayoutEntry* e = layout_->find(r.binding);
    if (e == nullptr) continue;
    for (std::uint32_t slot : e->slots) {
      switch (e->kind) {
        case BindingKind::UniformBuffer: {
          // Size 0 stands for the rest of the buffer: 1024 bytes with offset 256 bind 768. GL also
          // requires the offset to be a multiple of the device's uniform_offset_alignment.
          const std::size_t size = r.size != 0 ? r.size : r.buffer->size() - r.offset;
          glBindBufferRange(GL_UNIFORM_BUFFER, slot, r.buffer->name(), static_cast<GLintptr>(r.offset),
                            static_cast<GLsizeiptr>(size));
          break;
        }
        case BindingKind::Texture: glBindTextureUnit(slot, r.texture->name()); break;
        case BindingKind::Sampler: glBindSampler(slot, r.sampler->name()); break;
      }
    }
  }
}

// Binds the whole group, then moves one uniform buffer by dynamic_offset, so many objects can
// share a group and a buffer. A resource with offset 256 and size 64 and a dynamic offset of 512
// ends up at bytes 768 to 831. An unknown or non-uniform binding leaves the plain apply in force.
void BindGroup::apply(std::uint32_t binding, std::size_t dynamic_offset) const {
  apply();
  const BindResource* r = resource(binding);
  const LayoutEntry* e = layout_->find(binding);
  if (r == nullptr || e == nullptr || e->kind != BindingKind::UniformBuffer) return;
  const std::size_t offset = r->offset + dynamic_offset;
  const std::size_t size = r->size != 0 ? r->size : r->buffer->size() - offset;
  assert(offset + size <= r->buffer->size());
  // glBindBufferRange must not reach past the buffer. With asserts off, the range bound by apply()
  // stays in place.
  if (offset + size > r->buffer->size()) return;
  for (std::uint32_t slot : e->slots) {
    glBindBufferRange(GL_UNIFORM_BUFFER, slot, r->buffer->name(), static_cast<GLintptr>(offset),
                      static_cast<GLsizeiptr>(size));
  }
}

void set_blend_constant(float r, float g, float b, float a) { glBlendColor(r, g, b, a); }

// RenderPass::end goes back to GL's defaults, not to what was set before the pass. Code that
// shares the context under other conventions can take the state here and hand it to
// restore_clip_state afterwards.
ClipState clip_state() {
  ClipState s;
  glGetIntegerv(GL_CLIP_ORIGIN, &s.origin);
  glGetIntegerv(GL_CLIP_DEPTH_MODE, &s.depth_mode);
  return s;
}

void restore_clip_state(const ClipState& state) {
  // 0 is not a valid value for either setting, so such a state is ignored rather than causing a GL
  // error.
  if (state.origin == 0 || state.depth_mode == 0) return;
  glClipControl(static_cast<GLenum>(state.origin), static_cast<GLenum>(state.depth_mode));
}

// ---- passes ----

util::Result<std::unique_ptr<RenderPass>> RenderPass::create(std::string_view label,
                                                             std::vector<ColorAttachment> colors,
                                                             std::optional<DepthAttachment> depth) {
  // Every failure below returns through this owner, whose destructor deletes the framebuffer.
  std::unique_ptr<RenderPass> pass(new RenderPass());
  glCreateFramebuffers(1, &pass->fbo_);
  set_label(ObjectKind::Framebuffer, pass->fbo_, label);
  std::vector<GLenum> draw_buffers;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    const ColorAttachment& c = colors[i];
    const auto attachment = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i);
    // With a layer, just that one is attached. Otherwise the whole level is, which for an array or
    // 3D texture makes a layered attachment.
    if (c.layer) {
      glNamedFramebufferTextureLayer(pass->fbo_, attachment, c.texture->name(), static_cast<GLint>(c.level),
                                     static_cast<GLint>(*c.layer));
    } else {
      glNamedFramebufferTexture(pass->fbo_, attachment, c.texture->name(), static_cast<GLint>(c.level));
    }
    draw_buffers.push_back(attachment);
  }
  if (depth) glNamedFramebufferTexture(pass->fbo_, GL_DEPTH_ATTACHMENT, depth->texture->name(), 0);
  // Sends fragment output i to colour attachment i. An empty list makes a depth-only pass, which
  // GL accepts.
  glNamedFramebufferDrawBuffers(pass->fbo_, static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
  const GLenum status = glCheckNamedFramebufferStatus(pass->fbo_, GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    return util::Error(fmt::format("render pass {}: the framebuffer is incomplete (status 0x{:04x})", label, status));
  }
  // The first colour attachment sets the viewport size at its own level: level 2 of a 1024 x 512
  // texture gives 256 x 128. A depth-only pass uses level 0 of the depth texture. This must run
  // before colors is moved from.
  if (!colors.empty()) {
    pass->width_ = colors[0].texture->level_width(colors[0].level);
    pass->height_ = colors[0].texture->level_height(colors[0].level);
  } else if (depth) {
    pass->width_ = depth->texture->desc().width;
    pass->height_ = depth->texture->desc().height;
  }
  pass->colors_ = std::move(colors);
  pass->depth_ = std::move(depth);
  return pass;
}

RenderPass::~RenderPass() {
  if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
}

// Binds the framebuffer, sets the viewport and clip conventions, and clears the attachments that
// ask for it. Others keep their content. Pipelines are bound after this, since the clears change
// write masks that bind sets again.
void RenderPass::begin() const {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
  // Clears obey the scissor rectangle, so it must be off before them or part of the attachment
  // would keep old texels.
  glDisable(GL_SCISSOR_TEST);
  // Clip depth 0..1 and y down, as the renderer's matrices expect.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  for (std::size_t i = 0; i < colors_.size(); ++i) {
    const ColorAttachment& c = colors_[i];
    if (c.load != LoadOp::Clear) continue;
    const auto index = static_cast<GLint>(i);
    // Clears obey the write masks a previous pipeline left.
    glColorMaski(static_cast<GLuint>(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (format_info(c.texture->desc().format).integer) {
      // Integer attachments need the unsigned clear call; the float one leaves them undefined. The
      // clear values are doubles, which hold every 32-bit integer exactly, so an id such as
      // 16777217 survives where a float would round it.
      const std::array<GLuint, 4> v = {static_cast<GLuint>(c.clear[0]), static_cast<GLuint>(c.clear[1]),
                                       static_cast<GLuint>(c.clear[2]), static_cast<GLuint>(c.clear[3])};
      glClearNamedFramebufferuiv(fbo_, GL_COLOR, index, v.data());
    } else {
      const std::array<GLfloat, 4> v = {static_cast<GLfloat>(c.clear[0]), static_cast<GLfloat>(c.clear[1]),
                                        static_cast<GLfloat>(c.clear[2]), static_cast<GLfloat>(c.clear[3])};
      glClearNamedFramebufferfv(fbo_, GL_COLOR, index, v.data());
    }
  }
  if (depth_ && depth_->load == LoadOp::Clear) {
    // The depth clear obeys the depth mask, which a pipeline that tests without writing leaves
    // off.
    glDepthMask(GL_TRUE);
    glClearNamedFramebufferfv(fbo_, GL_DEPTH, 0, &depth_->clear);
  }
}

// Tells the driver which attachments need not be kept, then returns clip control, sRGB writes and
// the framebuffer binding to GL's defaults. Viewport, program and blend state stay as the pass
// left them.
void RenderPass::end() const {
  std::vector<GLenum> discard;
  for (std::size_t i = 0; i < colors_.size(); ++i) {
    if (colors_[i].store == StoreOp::Discard) discard.push_back(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
  }
  if (depth_ && depth_->store == StoreOp::Discard) discard.push_back(GL_DEPTH_ATTACHMENT);
  // After this the discarded texels are undefined, so nothing may read them until they are written
  // again. Saving them is work the driver can now skip.
  if (!discard.empty()) glInvalidateNamedFramebufferData(fbo_, static_cast<GLsizei>(discard.size()), discard.data());
  glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Takes effect at the next begin(), and there only if the attachment's load operation is Clear. An
// index out of range is ignored.
void RenderPass::set_clear(std::uint32_t index, std::array<double, 4> value) {
  if (index < colors_.size()) colors_[index].clear = value;
}

// Copies one colour attachment to the attachment of the same index in target, averaging the
// samples when this pass is multisampled. In that case GL demands equal sizes on both sides.
void RenderPass::resolve_into(const RenderPass& target, std::uint32_t index) const {
  const auto attachment = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + index);
  glNamedFramebufferReadBuffer(fbo_, attachment);
  // The blit writes every draw buffer of the target: narrow it to the one.
  std::vector<GLenum> only(target.colors_.size(), GL_NONE);
  // The list position must match the attachment: three targets and index 1 give none, attachment
  // 1, none. An index past the target's attachments leaves all at none, and nothing is written.
  if (index < only.size()) only[index] = attachment;
  glNamedFramebufferDrawBuffers(target.fbo_, static_cast<GLsizei>(only.size()), only.data());
  glBlitNamedFramebuffer(fbo_, target.fbo_, 0, 0, static_cast<GLint>(width_), static_cast<GLint>(height_), 0, 0,
                         static_cast<GLint>(target.width_), static_cast<GLint>(target.height_), GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
  // Draw buffers belong to the framebuffer object, so the narrowed list would still apply when
  // target is next rendered to. The full list from create is put back.
  std::vector<GLenum> all;
  for (std::size_t i = 0; i < target.colors_.size(); ++i) all.push_back(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i));
  glNamedFramebufferDrawBuffers(target.fbo_, static_cast<GLsizei>(all.size()), all.data());
  glNamedFramebufferReadBuffer(fbo_, GL_COLOR_ATTACHMENT0);
}

// ---- fences and read-backs ----

Fence::Fence() {
  sync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // poll does not flush, so without this the fence might sit unsent in the command queue and
  // polling would never see it signal.
  glFlush();
}

Fence::~Fence() {
  if (sync_ != nullptr) glDeleteSync(static_cast<GLsync>(sync_));
}

// A timeout of 0 asks without blocking. NotReady means try again later, while Failed covers a
// missing sync object and a GL error.
PollStatus Fence::poll() const {
  if (sync_ == nullptr) return PollStatus::Failed;
  switch (glClientWaitSync(static_cast<GLsync>(sync_), 0, 0)) {
    case GL_ALREADY_SIGNALED:
    case GL_CONDITION_SATISFIED: return PollStatus::Ready;
    case GL_TIMEOUT_EXPIRED: return PollStatus::NotReady;
    default: return PollStatus::Failed;
  }
}

// Blocks until the GPU passes the fence or the time runs out. Unlike poll it reports a timeout as
// Failed, so a caller cannot tell the two apart.
PollStatus Fence::wait(std::chrono::milliseconds timeout) const {
  if (sync_ == nullptr) return PollStatus::Failed;
  const auto ns = static_cast<GLuint64>(std::chrono::nanoseconds(timeout).count());
  switch (glClientWaitSync(static_cast<GLsync>(sync_), GL_SYNC_FLUSH_COMMANDS_BIT, ns)) {
    case GL_ALREADY_SIGNALED:
    case GL_CONDITION_SATISFIED: return PollStatus::Ready;
    default: return PollStatus::Failed;
  }
}

// Queues a copy of one level into a new buffer and returns at once; take collects it later. The
// size follows the same rule as Texture::read, with 3D slices halving per level and array layers
// staying.
std::unique_ptr<Readback> Readback::start(const Texture& texture, std::uint32_t level) {
  const FormatInfo f = format_info(texture.desc().format);
  const std::uint32_t depth = texture.desc().kind == TextureKind::D3
                                  ? std::max(texture.desc().depth_or_layers >> level, 1u)
                                  : texture.desc().depth_or_layers;
  const std::size_t size = std::size_t{texture.level_width(level)} * texture.level_height(level) * depth * f.bytes;
  auto r = std::make_unique<Readback>();
  r->buffer_ = Buffer::create("readback", size, {}, Buffer::kReadable);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, r->buffer_->name());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(texture.name(), static_cast<GLint>(level), f.pixel_format, f.pixel_type, static_cast<GLsizei>(size),
                    nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // Created after the copy command, so its signal means that the copy is done. A fence placed
  // earlier could signal before the data has arrived.
  r->fence_ = std::make_unique<Fence>();
  return r;
}

// Gives the texels once, when the fence has signalled. Empty means not ready, failed or already
// taken. In the first two cases the buffer is kept, so calling again is allowed.
std::vector<std::byte> Readback::take() {
  if (!buffer_ || fence_->poll() != PollStatus::Ready) return {};
  std::vector<std::byte> out;
  const bool mapped = buffer_->read_mapped(buffer_->size(), [&](std::span<const std::byte> bytes) {
    out.assign(bytes.begin(), bytes.end());
  });
  if (!mapped) return {};
  // Frees the GPU buffer and marks the data as taken, which the first test of the next call sees.
  buffer_.reset();
  return out;
}

// ---- timestamps ----

TimestampQuery::TimestampQuery(std::string_view label) {
  glCreateQueries(GL_TIMESTAMP, 1, &name_);
  set_label(ObjectKind::Query, name_, label);
}

TimestampQuery::~TimestampQuery() {
  if (name_ != 0) glDeleteQueries(1, &name_);
}

// Queues the query; the GPU writes the time when it has finished the commands before it. Two
// queries around some work give its duration as the difference of their values.
void TimestampQuery::record() const { glQueryCounter(name_, GL_TIMESTAMP); }

// Asks without waiting whether the result has arrived. Call it after record, since a query that
// was never issued has no result to ask for.
bool TimestampQuery::available() const {
  GLint ready = 0;
  glGetQueryObjectiv(name_, GL_QUERY_RESULT_AVAILABLE, &ready);
  return ready != 0;
}

// Waits for the GPU if the result is still pending, so check available first where a stall
// matters.
std::uint64_t TimestampQuery::nanoseconds() const {
  GLuint64 value = 0;
  glGetQueryObjectui64v(name_, GL_QUERY_RESULT, &value);
  return value;
}

}  // namespace tarnis::render::gpu
