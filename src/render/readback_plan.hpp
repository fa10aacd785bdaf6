#pragma once
// What leaves the GPU: the records of picking and of the read-backs, and the
// arithmetic behind them that needs no GPU (the pick's sub-frustum, row
// pitches, tight rows, when a pending read-back gives up). The renderer's
// picking (renderer_pick.cpp) and read-backs (renderer_readback.cpp) apply
// these; the tests check them without a context.
//
// Two kinds of read-back exist. Stills (screenshots, export frames, HDR
// stills, picks) are read at once and wait for the GPU on the UI thread.
// Streams (NDI outputs, phone viewers) are started on one frame and taken
// on a later one: a `StreamReadback` record carries the pending copy, and
// `Renderer::take_stream_frame` answers NotReady until its fence has
// signalled, so the copy overlaps the next frames instead of stalling them.
//
// Pictures are RGBA with 8 bits a channel, rows top first, packed tightly.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>

#include "render/gpu.hpp"

namespace tarnis::render {

// ---- picking ----

// Identifiers the pick shaders write: 0 for nothing, the object's position
// in the packed instance buffer + 1, kPickScreenBit with the screen index
// + 1, or kPickFixtureBit with the light body's position in the last bodies
// upload + 1.
constexpr std::uint32_t kPickScreenBit = 0x80000000u;
constexpr std::uint32_t kPickFixtureBit = 0x40000000u;

// What lies under a pixel: its identifier and its window-space depth
// (reversed: 1 at the near plane, 0 at infinity; 0 where nothing was hit).
struct PickHit {
  std::uint32_t id = 0;
  float depth = 0.0f;

  bool operator==(const PickHit&) const = default;
};

// The clip transform that makes pixel (x, y) of a w x h view fill a 1 x 1
// target with its depth unchanged: P x view_proj, where P scales the
// pixel's square in normalised device coordinates onto the whole target.
// The caller checks x < w and y < h.
glm::mat4 pick_matrix(const glm::mat4& view_proj, std::uint32_t w, std::uint32_t h, std::uint32_t x,
                      std::uint32_t y);
// Whether every element is a finite number.
bool finite_matrix(const glm::mat4& m);

// ---- read-backs ----

// A picture read back from the GPU.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;  // width x bytes per pixel per row, top row first

  bool operator==(const Picture&) const = default;
};

// Idle stream buffers the renderer keeps for reuse.
constexpr std::size_t kReadbackPoolSize = 8;

// Bytes per row of a read-back buffer: width x bytes per pixel rounded up
// to a multiple of 256 (64-bit: a row of a large float picture does not
// fit 32 bits of bytes times its height).
std::uint64_t padded_row_bytes(std::uint64_t width, std::uint64_t bytes_per_pixel);

// The first `row_bytes` of each of `height` rows that lie `pitch` bytes
// apart in `padded`; empty when `padded` holds fewer bytes than that needs.
std::vector<std::uint8_t> tight_rows(std::span<const std::byte> padded, std::uint64_t pitch, std::uint64_t row_bytes,
                                     std::uint32_t height);

// A stream read-back in flight: owned by its caller until
// Renderer::take_stream_frame answers Ready or Failed.
struct StreamReadback {
  enum Status : std::uint8_t { kPending = 0, kMapped = 1, kFailed = 2 };

  // One owner: a copy could take the same buffer twice, the second time
  // after it went back to the pool.
  StreamReadback() = default;
  StreamReadback(StreamReadback&&) = default;
  StreamReadback& operator=(StreamReadback&&) = default;
  StreamReadback(const StreamReadback&) = delete;
  StreamReadback& operator=(const StreamReadback&) = delete;

  std::chrono::steady_clock::time_point started;  // when the copy was submitted
  std::shared_ptr<gpu::Buffer> buffer;             // "stream_readback"; null once taken
  std::shared_ptr<gpu::Fence> fence;               // signals when the copy has landed
  std::uint8_t status = kPending;                  // set by on_stream_mapped
  std::uint64_t size = 0;                          // padded_row x height bytes
  std::uint32_t width = 0, height = 0;             // pixels
  std::uint32_t padded_row = 0;                    // bytes per row in the buffer
};

// The answer of Renderer::take_stream_frame; `pixels` only with Ready.
struct StreamFrame {
  enum class State { NotReady, Ready, Failed };
  State state = State::NotReady;
  std::vector<std::uint8_t> pixels;  // width x 4 bytes per row, top row first
};

// A stream copy that has not landed yet keeps its output waiting for 4
// whole seconds after it was submitted; after that the output gives it up
// (a lost copy must not block an output for ever). A clock that went
// backwards counts as no time at all.
StreamFrame::State pending_stream_state(std::chrono::steady_clock::duration elapsed);

// The poll step of a stream record: a pending record becomes mapped when
// its fence has signalled and failed when the fence cannot be waited on
// (or is missing). Other statuses stay.
void on_stream_mapped(StreamReadback& record);

}  // namespace tarnis::render
