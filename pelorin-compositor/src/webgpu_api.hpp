/*
 * Mirrors the WebGPU C API's handles, enumerations, flag constants and descriptor records, each
 * record checked by size and field offset against the layout the library reads. It gathers the
 * entry points into Api, a table of function pointers that webgpu_api.cpp fills by symbol name. A
 * caller builds descriptor records on the stack starting from the defaults given here, points at
 * them and calls through the table. Asynchronous calls return a Future and report through a
 * CallbackInfo, which instance_wait_any or instance_process_events drives, and extensions hang off
 * the Chained next pointers. Api itself is never handed to the library, so only its field types,
 * not their order, must match.
 */
#pragma once
// The slice of the WebGPU C API that the compositor uses, declared here because the Dawn
// build we load ships no header. Layouts follow that build's ABI field for field; the names
// are ours. The library is opened with dlopen on first use so that the module imports on
// machines without it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelorin::compositor::wgpu {

using Bool = std::uint32_t;
using Flags = std::uint64_t;

// Opaque object handles.
struct InstanceT;
// Each T is declared and never defined: the library owns the objects, and only pointers to them
// cross the boundary.
struct AdapterT;
struct DeviceT;
struct QueueT;
struct BufferT;
struct TextureT;
struct TextureViewT;
struct SamplerT;
struct BindGroupLayoutT;
struct BindGroupT;
struct PipelineLayoutT;
struct ShaderModuleT;
struct RenderPipelineT;
struct CommandEncoderT;
struct CommandBufferT;
struct RenderPassEncoderT;
// SurfaceT and QuerySetT get no alias; they appear only as pointer fields, in
// RequestAdapterOptions and RenderPassDescriptor.
struct SurfaceT;
struct QuerySetT;
using Instance = InstanceT*;
using Adapter = AdapterT*;
using Device = DeviceT*;
using Queue = QueueT*;
using Buffer = BufferT*;
using Texture = TextureT*;
using TextureView = TextureViewT*;
using Sampler = SamplerT*;
using BindGroupLayout = BindGroupLayoutT*;
using BindGroup = BindGroupT*;
using PipelineLayout = PipelineLayoutT*;
using ShaderModule = ShaderModuleT*;
using RenderPipeline = RenderPipelineT*;
using CommandEncoder = CommandEncoderT*;
using CommandBuffer = CommandBufferT*;
using RenderPassEncoder = RenderPassEncoderT*;

inline constexpr std::size_t kWholeLength = SIZE_MAX;  // "null-terminated" string length marker
// Where this value stands in a count or a limit, the field is left undefined for the library to
// choose.
inline constexpr std::uint32_t kUndefinedU32 = UINT32_MAX;
// As BindGroupEntry::size, it binds from the offset to the end of the buffer.
inline constexpr std::uint64_t kWholeSize = UINT64_MAX;

// ---- enumerations (32-bit) -------------------------------------------------------------

enum class SType : std::uint32_t { WgslSource = 2 };

// The numbers match the library's enumeration. A 32-bit enum class holds any value, so
// AdapterInfo::backend can carry one not listed here.
enum class BackendType : std::uint32_t {
  Undefined = 0, Null = 1, WebGpu = 2, D3D11 = 3, D3D12 = 4, Metal = 5, Vulkan = 6,
  OpenGL = 7, OpenGLES = 8,
};
enum class AdapterType : std::uint32_t { DiscreteGpu = 1, IntegratedGpu = 2, Cpu = 3, Unknown = 4 };
enum class FeatureLevel : std::uint32_t { Undefined = 0, Compatibility = 1, Core = 2 };
enum class PowerPreference : std::uint32_t { Undefined = 0, LowPower = 1, HighPerformance = 2 };
// WaitAnyOnly, CallbackInfo's default, runs a callback only inside instance_wait_any on its
// Future. AllowProcessEvents also lets instance_process_events run it.
enum class CallbackMode : std::uint32_t { WaitAnyOnly = 1, AllowProcessEvents = 2, AllowSpontaneous = 3 };
// Success is 1 in these status enumerations, so a zero-filled status never reads as success.
enum class RequestAdapterStatus : std::uint32_t { Success = 1, CallbackCancelled = 2, Unavailable = 3, Error = 4 };
enum class RequestDeviceStatus : std::uint32_t { Success = 1, CallbackCancelled = 2, Error = 3 };
enum class MapAsyncStatus : std::uint32_t { Success = 1, CallbackCancelled = 2, Error = 3, Aborted = 4 };
enum class PopErrorScopeStatus : std::uint32_t { Success = 1, CallbackCancelled = 2, Error = 3 };
// This is the kind a popped error scope reports; NoError means the scope caught nothing.
enum class ErrorType : std::uint32_t { NoError = 1, Validation = 2, OutOfMemory = 3, Internal = 4, Unknown = 5 };
// Chooses which kind of error device_push_error_scope catches until the matching pop.
enum class ErrorFilter : std::uint32_t { Validation = 1, OutOfMemory = 2, Internal = 3 };
// TimedOut means none of the waited futures completed within the timeout.
enum class WaitStatus : std::uint32_t { Success = 1, TimedOut = 2, Error = 3 };
enum class Status : std::uint32_t { Success = 1, Error = 2 };
enum class DeviceLostReason : std::uint32_t { Unknown = 1, Destroyed = 2, CallbackCancelled = 3, FailedCreation = 4 };

// Feature numbers are only compared and passed through; the NV12 one is Dawn's own.
using FeatureName = std::uint32_t;
inline constexpr FeatureName kFeatureNv12Texture = 0x00050001;  // Dawn's multi-planar formats (NV12)

// Only four formats are named: one-, two- and four-channel 8-bit unorm. The numbers are the
// library's own and are not consecutive.
enum class TextureFormat : std::uint32_t {
  Undefined = 0, R8Unorm = 0x01, RG8Unorm = 0x08, RGBA8Unorm = 0x12,
};
enum class TextureDimension : std::uint32_t { Undefined = 0, D1 = 1, D2 = 2, D3 = 3 };
enum class TextureViewDimension : std::uint32_t { Undefined = 0, D1 = 1, D2 = 2 };
enum class TextureAspect : std::uint32_t { Undefined = 0, All = 1 };
// BindingNotUsed is 0 in these binding types, so a zero-filled layout entry leaves that part
// unused; Undefined is a separate value, 1.
enum class TextureSampleType : std::uint32_t { BindingNotUsed = 0, Undefined = 1, Float = 2 };
enum class SamplerBindingType : std::uint32_t { BindingNotUsed = 0, Undefined = 1, Filtering = 2 };
enum class BufferBindingType : std::uint32_t { BindingNotUsed = 0, Undefined = 1, Uniform = 2 };
enum class StorageTextureAccess : std::uint32_t { BindingNotUsed = 0 };
// Only ClampToEdge is named; SamplerDescriptor uses it on all three axes by default.
enum class AddressMode : std::uint32_t { Undefined = 0, ClampToEdge = 1 };
enum class FilterMode : std::uint32_t { Undefined = 0, Nearest = 1, Linear = 2 };
enum class MipmapFilterMode : std::uint32_t { Undefined = 0, Nearest = 1, Linear = 2 };
enum class CompareFunction : std::uint32_t { Undefined = 0 };
enum class BlendOperation : std::uint32_t { Undefined = 0, Add = 1 };
// SrcAlpha with OneMinusSrcAlpha gives the usual source-over blend. One with Zero writes the
// source unchanged.
enum class BlendFactor : std::uint32_t { Undefined = 0, Zero = 1, One = 2, SrcAlpha = 5, OneMinusSrcAlpha = 6 };
enum class PrimitiveTopology : std::uint32_t { Undefined = 0, TriangleList = 4 };
enum class IndexFormat : std::uint32_t { Undefined = 0 };
enum class FrontFace : std::uint32_t { Undefined = 0, Ccw = 1, Cw = 2 };
enum class CullMode : std::uint32_t { Undefined = 0, None = 1 };
// Load keeps the attachment's contents and Clear fills it with clear_value. Undefined, the default
// in RenderPassColorAttachment, is not accepted for a colour attachment, so both ops are set
// explicitly.
enum class LoadOp : std::uint32_t { Undefined = 0, Load = 1, Clear = 2 };
enum class StoreOp : std::uint32_t { Undefined = 0, Store = 1, Discard = 2 };

// ---- bit flags (64-bit) -----------------------------------------------------------------

namespace buffer_usage {
// WebGPU lets MapRead be combined only with CopyDst, which makes such a buffer a copy target the
// CPU then maps. Uniform with CopyDst lets queue_write_buffer fill a uniform block.
inline constexpr Flags MapRead = 0x1, CopySrc = 0x4, CopyDst = 0x8, Uniform = 0x40;
}
namespace texture_usage {
// TextureBinding lets a view be sampled through a bind group and RenderAttachment lets it be a
// pass's colour target. CopySrc and CopyDst let copies and queue_write_texture read or write it.
inline constexpr Flags CopySrc = 0x1, CopyDst = 0x2, TextureBinding = 0x4, RenderAttachment = 0x10;
}
namespace shader_stage {
// Bits of BindGroupLayoutEntry::visibility, saying which shader stages see a binding.
inline constexpr Flags Vertex = 0x1, Fragment = 0x2;
}
// A map mode for buffer_map_async. It is a set apart from buffer_usage even though its value
// equals buffer_usage::MapRead.
inline constexpr Flags kMapRead = 0x1;
// The red, green, blue and alpha write bits together, used as ColorTargetState's default
// write_mask.
inline constexpr Flags kColorWriteAll = 0xF;

// ---- plain records ----------------------------------------------------------------------
//
// Each record is followed by its size and the offset of every field as the loaded build lays
// them out (x86-64; Dawn of May 2025, the release the package pins), so a record that drifts
// from the library fails the build instead of corrupting memory at run time.

#define PELORIN_WGPU_OFFSET(Record, field, offset)  \
  static_assert(offsetof(Record, field) == (offset), \
                #Record "::" #field " is not where the library reads it")

// A pointer and a length, not necessarily NUL-terminated. Null data with the whole-length marker,
// the default, is the null string.
struct StringView {
  const char* data = nullptr;
  std::size_t length = kWholeLength;
};
static_assert(sizeof(StringView) == 16);
PELORIN_WGPU_OFFSET(StringView, data, 0);
PELORIN_WGPU_OFFSET(StringView, length, 8);
// The exact length is passed, so the library reads no terminator. The view points into `s` and is
// valid only while `s` lives.
inline StringView view_of(std::string_view s) { return StringView{s.data(), s.size()}; }
inline std::string to_string(StringView v) {
  // Null data gives an empty string whatever the length. The whole-length marker reads up to the
  // NUL; any other length copies exactly that many bytes, embedded NULs included.
  if (v.data == nullptr) return {};
  if (v.length == kWholeLength) return std::string(v.data);
  return std::string(v.data, v.length);
}

// The header each extension record begins with. The library follows `next` and tells records apart
// by `type`.
struct Chained {
  const Chained* next = nullptr;
  // The 4-byte type at offset 8 is followed by 4 bytes of padding, making the record 16 bytes.
  SType type{};
};
static_assert(sizeof(Chained) == 16);
PELORIN_WGPU_OFFSET(Chained, next, 0);
PELORIN_WGPU_OFFSET(Chained, type, 8);

// Returned by every asynchronous call, and handed back inside FutureWait to wait on it.
struct Future {
  std::uint64_t id = 0;
};
static_assert(sizeof(Future) == 8);
PELORIN_WGPU_OFFSET(Future, id, 0);
struct FutureWait {
  Future future;
  // Set by the library when instance_wait_any returns, for each future that finished.
  Bool completed = 0;
};
static_assert(sizeof(FutureWait) == 16);
PELORIN_WGPU_OFFSET(FutureWait, future, 0);
PELORIN_WGPU_OFFSET(FutureWait, completed, 8);

// This build still takes the older instance descriptor: a capability record by value.
struct InstanceCapabilities {
  Chained* next = nullptr;
  // Asks for instance_wait_any with a nonzero timeout; without it only zero-timeout polls are
  // accepted.
  Bool timed_wait_any = 0;
  // The most futures one timed wait may take.
  std::size_t timed_wait_any_max_count = 0;
};
static_assert(sizeof(InstanceCapabilities) == 24);
PELORIN_WGPU_OFFSET(InstanceCapabilities, next, 0);
PELORIN_WGPU_OFFSET(InstanceCapabilities, timed_wait_any, 8);
PELORIN_WGPU_OFFSET(InstanceCapabilities, timed_wait_any_max_count, 16);
struct InstanceDescriptor {
  const Chained* next = nullptr;
  // Embedded by value at offset 8, which makes the descriptor 32 bytes.
  InstanceCapabilities capabilities;
};
static_assert(sizeof(InstanceDescriptor) == 32);
PELORIN_WGPU_OFFSET(InstanceDescriptor, next, 0);
PELORIN_WGPU_OFFSET(InstanceDescriptor, capabilities, 8);

struct Extent3D {
  // depth_or_layers defaults to 1, so a single-layer 2D extent only needs width and height.
  std::uint32_t width = 0, height = 0, depth_or_layers = 1;
};
static_assert(sizeof(Extent3D) == 12);
PELORIN_WGPU_OFFSET(Extent3D, width, 0);
PELORIN_WGPU_OFFSET(Extent3D, height, 4);
PELORIN_WGPU_OFFSET(Extent3D, depth_or_layers, 8);
struct Origin3D {
  // The zero default copies from the texture's top-left corner.
  std::uint32_t x = 0, y = 0, z = 0;
};
static_assert(sizeof(Origin3D) == 12);
PELORIN_WGPU_OFFSET(Origin3D, x, 0);
PELORIN_WGPU_OFFSET(Origin3D, y, 4);
PELORIN_WGPU_OFFSET(Origin3D, z, 8);
struct Color {
  // Doubles, as RenderPassColorAttachment::clear_value wants; for an 8-bit unorm target each
  // channel runs 0..1.
  double r = 0, g = 0, b = 0, a = 0;
};
static_assert(sizeof(Color) == 32);
PELORIN_WGPU_OFFSET(Color, r, 0);
PELORIN_WGPU_OFFSET(Color, g, 8);
PELORIN_WGPU_OFFSET(Color, b, 16);
PELORIN_WGPU_OFFSET(Color, a, 24);

using RequestAdapterFn = void (*)(RequestAdapterStatus, Adapter, StringView, void*, void*);
using RequestDeviceFn = void (*)(RequestDeviceStatus, Device, StringView, void*, void*);
using BufferMapFn = void (*)(MapAsyncStatus, StringView, void*, void*);
using PopErrorScopeFn = void (*)(PopErrorScopeStatus, ErrorType, StringView, void*, void*);
using DeviceLostFn = void (*)(const Device*, DeviceLostReason, StringView, void*, void*);
using UncapturedErrorFn = void (*)(const Device*, ErrorType, StringView, void*, void*);

// Every Fn is a pointer, so all instantiations share one layout. The asserts on the
// RequestAdapterFn instance stand for all of them, and DeviceDescriptor's offsets confirm the
// DeviceLostFn one spans 40 bytes.
template <typename Fn>
struct CallbackInfo {
  const Chained* next = nullptr;
  // The 4-byte mode is followed by 4 bytes of padding, so the callback sits at offset 16.
  CallbackMode mode = CallbackMode::WaitAnyOnly;
  Fn callback = nullptr;
  // Both userdata pointers reach the callback unchanged as its last two arguments.
  void* userdata1 = nullptr;
  void* userdata2 = nullptr;
};
static_assert(sizeof(CallbackInfo<RequestAdapterFn>) == 40);
PELORIN_WGPU_OFFSET(CallbackInfo<RequestAdapterFn>, next, 0);
PELORIN_WGPU_OFFSET(CallbackInfo<RequestAdapterFn>, mode, 8);
PELORIN_WGPU_OFFSET(CallbackInfo<RequestAdapterFn>, callback, 16);
PELORIN_WGPU_OFFSET(CallbackInfo<RequestAdapterFn>, userdata1, 24);
PELORIN_WGPU_OFFSET(CallbackInfo<RequestAdapterFn>, userdata2, 32);
// This record has no mode: the library calls it for an error that no error scope caught.
struct UncapturedErrorCallbackInfo {
  const Chained* next = nullptr;
  UncapturedErrorFn callback = nullptr;
  void* userdata1 = nullptr;
  void* userdata2 = nullptr;
};
static_assert(sizeof(UncapturedErrorCallbackInfo) == 32);
PELORIN_WGPU_OFFSET(UncapturedErrorCallbackInfo, next, 0);
PELORIN_WGPU_OFFSET(UncapturedErrorCallbackInfo, callback, 8);
PELORIN_WGPU_OFFSET(UncapturedErrorCallbackInfo, userdata1, 16);
PELORIN_WGPU_OFFSET(UncapturedErrorCallbackInfo, userdata2, 24);

struct RequestAdapterOptions {
  const Chained* next = nullptr;
  // All-zero choices leave the adapter to the library; `backend` can restrict the search to one
  // backend.
  FeatureLevel feature_level = FeatureLevel::Undefined;
  PowerPreference power_preference = PowerPreference::Undefined;
  Bool force_fallback_adapter = 0;
  BackendType backend = BackendType::Undefined;
  // Null asks for no presentation surface.
  SurfaceT* compatible_surface = nullptr;
};
static_assert(sizeof(RequestAdapterOptions) == 32);
PELORIN_WGPU_OFFSET(RequestAdapterOptions, next, 0);
PELORIN_WGPU_OFFSET(RequestAdapterOptions, feature_level, 8);
PELORIN_WGPU_OFFSET(RequestAdapterOptions, power_preference, 12);
PELORIN_WGPU_OFFSET(RequestAdapterOptions, force_fallback_adapter, 16);
PELORIN_WGPU_OFFSET(RequestAdapterOptions, backend, 20);
PELORIN_WGPU_OFFSET(RequestAdapterOptions, compatible_surface, 24);

struct AdapterInfo {
  Chained* next = nullptr;
  // These views point into memory the library owns. adapter_info_free_members releases it, so text
  // is copied out with to_string before that call.
  StringView vendor, architecture, device, description;
  BackendType backend = BackendType::Undefined;
  AdapterType adapter_type = AdapterType::Unknown;
  std::uint32_t vendor_id = 0, device_id = 0, subgroup_min_size = 0, subgroup_max_size = 0;
};
static_assert(sizeof(AdapterInfo) == 96);
PELORIN_WGPU_OFFSET(AdapterInfo, next, 0);
PELORIN_WGPU_OFFSET(AdapterInfo, vendor, 8);
PELORIN_WGPU_OFFSET(AdapterInfo, architecture, 24);
PELORIN_WGPU_OFFSET(AdapterInfo, device, 40);
PELORIN_WGPU_OFFSET(AdapterInfo, description, 56);
PELORIN_WGPU_OFFSET(AdapterInfo, backend, 72);
PELORIN_WGPU_OFFSET(AdapterInfo, adapter_type, 76);
PELORIN_WGPU_OFFSET(AdapterInfo, vendor_id, 80);
PELORIN_WGPU_OFFSET(AdapterInfo, device_id, 84);
PELORIN_WGPU_OFFSET(AdapterInfo, subgroup_min_size, 88);
PELORIN_WGPU_OFFSET(AdapterInfo, subgroup_max_size, 92);

// Every limit starts as the undefined marker, UINT64_MAX for the 64-bit ones. adapter_get_limits
// and device_get_limits overwrite them with the real values.
struct Limits {
  Chained* next = nullptr;
  std::uint32_t max_texture_dimension_1d = kUndefinedU32;
  std::uint32_t max_texture_dimension_2d = kUndefinedU32;
  std::uint32_t max_texture_dimension_3d = kUndefinedU32;
  std::uint32_t max_texture_array_layers = kUndefinedU32;
  std::uint32_t max_bind_groups = kUndefinedU32;
  std::uint32_t max_bind_groups_plus_vertex_buffers = kUndefinedU32;
  std::uint32_t max_bindings_per_bind_group = kUndefinedU32;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = kUndefinedU32;
  std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = kUndefinedU32;
  std::uint32_t max_sampled_textures_per_shader_stage = kUndefinedU32;
  std::uint32_t max_samplers_per_shader_stage = kUndefinedU32;
  std::uint32_t max_storage_buffers_per_shader_stage = kUndefinedU32;
  std::uint32_t max_storage_textures_per_shader_stage = kUndefinedU32;
  std::uint32_t max_uniform_buffers_per_shader_stage = kUndefinedU32;
  std::uint64_t max_uniform_buffer_binding_size = UINT64_MAX;
  std::uint64_t max_storage_buffer_binding_size = UINT64_MAX;
  std::uint32_t min_uniform_buffer_offset_alignment = kUndefinedU32;
  std::uint32_t min_storage_buffer_offset_alignment = kUndefinedU32;
  std::uint32_t max_vertex_buffers = kUndefinedU32;
  // The 64-bit field must be 8-aligned, so 4 bytes of padding follow max_vertex_buffers at 88 and
  // this field lands at 96.
  std::uint64_t max_buffer_size = UINT64_MAX;
  std::uint32_t max_vertex_attributes = kUndefinedU32;
  std::uint32_t max_vertex_buffer_array_stride = kUndefinedU32;
  std::uint32_t max_inter_stage_shader_variables = kUndefinedU32;
  std::uint32_t max_color_attachments = kUndefinedU32;
  std::uint32_t max_color_attachment_bytes_per_sample = kUndefinedU32;
  std::uint32_t max_compute_workgroup_storage_size = kUndefinedU32;
  std::uint32_t max_compute_invocations_per_workgroup = kUndefinedU32;
  std::uint32_t max_compute_workgroup_size_x = kUndefinedU32;
  std::uint32_t max_compute_workgroup_size_y = kUndefinedU32;
  std::uint32_t max_compute_workgroup_size_z = kUndefinedU32;
  std::uint32_t max_compute_workgroups_per_dimension = kUndefinedU32;
  std::uint32_t max_immediate_size = kUndefinedU32;
  std::uint32_t max_storage_buffers_in_vertex_stage = kUndefinedU32;
  std::uint32_t max_storage_textures_in_vertex_stage = kUndefinedU32;
  std::uint32_t max_storage_buffers_in_fragment_stage = kUndefinedU32;
  std::uint32_t max_storage_textures_in_fragment_stage = kUndefinedU32;
};
static_assert(sizeof(Limits) == 168);
PELORIN_WGPU_OFFSET(Limits, next, 0);
PELORIN_WGPU_OFFSET(Limits, max_texture_dimension_1d, 8);
PELORIN_WGPU_OFFSET(Limits, max_texture_dimension_2d, 12);
PELORIN_WGPU_OFFSET(Limits, max_texture_dimension_3d, 16);
PELORIN_WGPU_OFFSET(Limits, max_texture_array_layers, 20);
PELORIN_WGPU_OFFSET(Limits, max_bind_groups, 24);
PELORIN_WGPU_OFFSET(Limits, max_bind_groups_plus_vertex_buffers, 28);
PELORIN_WGPU_OFFSET(Limits, max_bindings_per_bind_group, 32);
PELORIN_WGPU_OFFSET(Limits, max_dynamic_uniform_buffers_per_pipeline_layout, 36);
PELORIN_WGPU_OFFSET(Limits, max_dynamic_storage_buffers_per_pipeline_layout, 40);
PELORIN_WGPU_OFFSET(Limits, max_sampled_textures_per_shader_stage, 44);
PELORIN_WGPU_OFFSET(Limits, max_samplers_per_shader_stage, 48);
PELORIN_WGPU_OFFSET(Limits, max_storage_buffers_per_shader_stage, 52);
PELORIN_WGPU_OFFSET(Limits, max_storage_textures_per_shader_stage, 56);
PELORIN_WGPU_OFFSET(Limits, max_uniform_buffers_per_shader_stage, 60);
PELORIN_WGPU_OFFSET(Limits, max_uniform_buffer_binding_size, 64);
PELORIN_WGPU_OFFSET(Limits, max_storage_buffer_binding_size, 72);
PELORIN_WGPU_OFFSET(Limits, min_uniform_buffer_offset_alignment, 80);
PELORIN_WGPU_OFFSET(Limits, min_storage_buffer_offset_alignment, 84);
PELORIN_WGPU_OFFSET(Limits, max_vertex_buffers, 88);
PELORIN_WGPU_OFFSET(Limits, max_buffer_size, 96);
PELORIN_WGPU_OFFSET(Limits, max_vertex_attributes, 104);
PELORIN_WGPU_OFFSET(Limits, max_vertex_buffer_array_stride, 108);
PELORIN_WGPU_OFFSET(Limits, max_inter_stage_shader_variables, 112);
PELORIN_WGPU_OFFSET(Limits, max_color_attachments, 116);
PELORIN_WGPU_OFFSET(Limits, max_color_attachment_bytes_per_sample, 120);
PELORIN_WGPU_OFFSET(Limits, max_compute_workgroup_storage_size, 124);
PELORIN_WGPU_OFFSET(Limits, max_compute_invocations_per_workgroup, 128);
PELORIN_WGPU_OFFSET(Limits, max_compute_workgroup_size_x, 132);
PELORIN_WGPU_OFFSET(Limits, max_compute_workgroup_size_y, 136);
PELORIN_WGPU_OFFSET(Limits, max_compute_workgroup_size_z, 140);
PELORIN_WGPU_OFFSET(Limits, max_compute_workgroups_per_dimension, 144);
PELORIN_WGPU_OFFSET(Limits, max_immediate_size, 148);
PELORIN_WGPU_OFFSET(Limits, max_storage_buffers_in_vertex_stage, 152);
PELORIN_WGPU_OFFSET(Limits, max_storage_textures_in_vertex_stage, 156);
PELORIN_WGPU_OFFSET(Limits, max_storage_buffers_in_fragment_stage, 160);
PELORIN_WGPU_OFFSET(Limits, max_storage_textures_in_fragment_stage, 164);

struct SupportedFeatures {
  // The count comes before the pointer to that many feature numbers.
  std::size_t count = 0;
  const FeatureName* features = nullptr;
};
static_assert(sizeof(SupportedFeatures) == 16);
PELORIN_WGPU_OFFSET(SupportedFeatures, count, 0);
PELORIN_WGPU_OFFSET(SupportedFeatures, features, 8);

struct QueueDescriptor {
  const Chained* next = nullptr;
  StringView label;
};
static_assert(sizeof(QueueDescriptor) == 24);
PELORIN_WGPU_OFFSET(QueueDescriptor, next, 0);
PELORIN_WGPU_OFFSET(QueueDescriptor, label, 8);

// required_features points to required_feature_count numbers. A null required_limits asks for the
// default limits.
struct DeviceDescriptor {
  const Chained* next = nullptr;
  StringView label;
  std::size_t required_feature_count = 0;
  const FeatureName* required_features = nullptr;
  const Limits* required_limits = nullptr;
  // The queue descriptor is embedded by value at 48, and the two callback records follow at 72 and
  // 112.
  QueueDescriptor default_queue;
  CallbackInfo<DeviceLostFn> device_lost;
  UncapturedErrorCallbackInfo uncaptured_error;
};
static_assert(sizeof(DeviceDescriptor) == 144);
PELORIN_WGPU_OFFSET(DeviceDescriptor, next, 0);
PELORIN_WGPU_OFFSET(DeviceDescriptor, label, 8);
PELORIN_WGPU_OFFSET(DeviceDescriptor, required_feature_count, 24);
PELORIN_WGPU_OFFSET(DeviceDescriptor, required_features, 32);
PELORIN_WGPU_OFFSET(DeviceDescriptor, required_limits, 40);
PELORIN_WGPU_OFFSET(DeviceDescriptor, default_queue, 48);
PELORIN_WGPU_OFFSET(DeviceDescriptor, device_lost, 72);
PELORIN_WGPU_OFFSET(DeviceDescriptor, uncaptured_error, 112);

struct BufferDescriptor {
  const Chained* next = nullptr;
  StringView label;
  // usage takes buffer_usage bits, and size is in bytes.
  Flags usage = 0;
  std::uint64_t size = 0;
  // The 4-byte Bool at 40 is padded out to a 48-byte record.
  Bool mapped_at_creation = 0;
};
static_assert(sizeof(BufferDescriptor) == 48);
PELORIN_WGPU_OFFSET(BufferDescriptor, next, 0);
PELORIN_WGPU_OFFSET(BufferDescriptor, label, 8);
PELORIN_WGPU_OFFSET(BufferDescriptor, usage, 24);
PELORIN_WGPU_OFFSET(BufferDescriptor, size, 32);
PELORIN_WGPU_OFFSET(BufferDescriptor, mapped_at_creation, 40);

struct TextureDescriptor {
  const Chained* next = nullptr;
  StringView label;
  Flags usage = 0;
  // The defaults give a 2D texture with one mip level and one sample. Format starts Undefined and
  // has to be set.
  TextureDimension dimension = TextureDimension::D2;
  Extent3D size;
  TextureFormat format = TextureFormat::Undefined;
  // A count above 1 gives that many levels, each half the size of the one before.
  std::uint32_t mip_level_count = 1;
  std::uint32_t sample_count = 1;
  // Extra formats that views of this texture may use; none by default.
  std::size_t view_format_count = 0;
  const TextureFormat* view_formats = nullptr;
};
static_assert(sizeof(TextureDescriptor) == 80);
PELORIN_WGPU_OFFSET(TextureDescriptor, next, 0);
PELORIN_WGPU_OFFSET(TextureDescriptor, label, 8);
PELORIN_WGPU_OFFSET(TextureDescriptor, usage, 24);
PELORIN_WGPU_OFFSET(TextureDescriptor, dimension, 32);
PELORIN_WGPU_OFFSET(TextureDescriptor, size, 36);
PELORIN_WGPU_OFFSET(TextureDescriptor, format, 48);
PELORIN_WGPU_OFFSET(TextureDescriptor, mip_level_count, 52);
PELORIN_WGPU_OFFSET(TextureDescriptor, sample_count, 56);
PELORIN_WGPU_OFFSET(TextureDescriptor, view_format_count, 64);
PELORIN_WGPU_OFFSET(TextureDescriptor, view_formats, 72);

struct TextureViewDescriptor {
  const Chained* next = nullptr;
  StringView label;
  // Undefined format and dimension take the texture's own, and kUndefinedU32 counts cover every
  // remaining level and layer. So the default describes a view of the whole texture.
  TextureFormat format = TextureFormat::Undefined;
  TextureViewDimension dimension = TextureViewDimension::Undefined;
  std::uint32_t base_mip_level = 0;
  std::uint32_t mip_level_count = kUndefinedU32;
  std::uint32_t base_array_layer = 0;
  std::uint32_t array_layer_count = kUndefinedU32;
  TextureAspect aspect = TextureAspect::All;
  // Usage 0 makes the view inherit the texture's usage.
  Flags usage = 0;
};
static_assert(sizeof(TextureViewDescriptor) == 64);
PELORIN_WGPU_OFFSET(TextureViewDescriptor, next, 0);
PELORIN_WGPU_OFFSET(TextureViewDescriptor, label, 8);
PELORIN_WGPU_OFFSET(TextureViewDescriptor, format, 24);
PELORIN_WGPU_OFFSET(TextureViewDescriptor, dimension, 28);
PELORIN_WGPU_OFFSET(TextureViewDescriptor, base_mip_level, 32);
PELORIN_WGPU_OFFSET(TextureViewDescriptor, mip_level_count, 36);
PELORIN_WGPU_OFFSET(TextureViewDescriptor, base_array_layer, 40);
PELORIN_WGPU_OFFSET(TextureViewDescriptor, array_layer_count, 44);
PELORIN_WGPU_OFFSET(TextureViewDescriptor, aspect, 48);
PELORIN_WGPU_OFFSET(TextureViewDescriptor, usage, 56);

struct SamplerDescriptor {
  const Chained* next = nullptr;
  StringView label;
  // The defaults clamp on every axis and filter nearest in all three ways. A level clamp of 0..32
  // admits every level, and an anisotropy of 1 means none.
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  AddressMode address_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  MipmapFilterMode mipmap_filter = MipmapFilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  CompareFunction compare = CompareFunction::Undefined;
  // The 2-byte field at 60 leaves the record padded to 64 bytes.
  std::uint16_t max_anisotropy = 1;
};
static_assert(sizeof(SamplerDescriptor) == 64);
PELORIN_WGPU_OFFSET(SamplerDescriptor, next, 0);
PELORIN_WGPU_OFFSET(SamplerDescriptor, label, 8);
PELORIN_WGPU_OFFSET(SamplerDescriptor, address_u, 24);
PELORIN_WGPU_OFFSET(SamplerDescriptor, address_v, 28);
PELORIN_WGPU_OFFSET(SamplerDescriptor, address_w, 32);
PELORIN_WGPU_OFFSET(SamplerDescriptor, mag_filter, 36);
PELORIN_WGPU_OFFSET(SamplerDescriptor, min_filter, 40);
PELORIN_WGPU_OFFSET(SamplerDescriptor, mipmap_filter, 44);
PELORIN_WGPU_OFFSET(SamplerDescriptor, lod_min_clamp, 48);
PELORIN_WGPU_OFFSET(SamplerDescriptor, lod_max_clamp, 52);
PELORIN_WGPU_OFFSET(SamplerDescriptor, compare, 56);
PELORIN_WGPU_OFFSET(SamplerDescriptor, max_anisotropy, 60);

struct BufferBindingLayout {
  const Chained* next = nullptr;
  // type says whether this binding is a buffer. BindingNotUsed, the zero default, leaves the
  // buffer part unused.
  BufferBindingType type = BufferBindingType::BindingNotUsed;
  Bool has_dynamic_offset = 0;
  // 0 skips the size check when the layout is made and leaves it to draw time.
  std::uint64_t min_binding_size = 0;
};
static_assert(sizeof(BufferBindingLayout) == 24);
PELORIN_WGPU_OFFSET(BufferBindingLayout, next, 0);
PELORIN_WGPU_OFFSET(BufferBindingLayout, type, 8);
PELORIN_WGPU_OFFSET(BufferBindingLayout, has_dynamic_offset, 12);
PELORIN_WGPU_OFFSET(BufferBindingLayout, min_binding_size, 16);
struct SamplerBindingLayout {
  const Chained* next = nullptr;
  SamplerBindingType type = SamplerBindingType::BindingNotUsed;
};
static_assert(sizeof(SamplerBindingLayout) == 16);
PELORIN_WGPU_OFFSET(SamplerBindingLayout, next, 0);
PELORIN_WGPU_OFFSET(SamplerBindingLayout, type, 8);
struct TextureBindingLayout {
  const Chained* next = nullptr;
  TextureSampleType sample_type = TextureSampleType::BindingNotUsed;
  TextureViewDimension view_dimension = TextureViewDimension::Undefined;
  Bool multisampled = 0;
};
static_assert(sizeof(TextureBindingLayout) == 24);
PELORIN_WGPU_OFFSET(TextureBindingLayout, next, 0);
PELORIN_WGPU_OFFSET(TextureBindingLayout, sample_type, 8);
PELORIN_WGPU_OFFSET(TextureBindingLayout, view_dimension, 12);
PELORIN_WGPU_OFFSET(TextureBindingLayout, multisampled, 16);
struct StorageTextureBindingLayout {
  const Chained* next = nullptr;
  StorageTextureAccess access = StorageTextureAccess::BindingNotUsed;
  TextureFormat format = TextureFormat::Undefined;
  TextureViewDimension view_dimension = TextureViewDimension::Undefined;
};
static_assert(sizeof(StorageTextureBindingLayout) == 24);
PELORIN_WGPU_OFFSET(StorageTextureBindingLayout, next, 0);
PELORIN_WGPU_OFFSET(StorageTextureBindingLayout, access, 8);
PELORIN_WGPU_OFFSET(StorageTextureBindingLayout, format, 12);
PELORIN_WGPU_OFFSET(StorageTextureBindingLayout, view_dimension, 16);
struct BindGroupLayoutEntry {
  const Chained* next = nullptr;
  // Exactly one of the four sub-layouts below is given a used type per entry. A binding_array_size
  // of 0 means the binding is not an array.
  std::uint32_t binding = 0;
  // The 4-byte binding at 8 is followed by padding, so the 64-bit visibility sits at 16.
  Flags visibility = 0;
  std::uint32_t binding_array_size = 0;
  BufferBindingLayout buffer;
  SamplerBindingLayout sampler;
  TextureBindingLayout texture;
  StorageTextureBindingLayout storage_texture;
};
static_assert(sizeof(BindGroupLayoutEntry) == 120);
PELORIN_WGPU_OFFSET(BindGroupLayoutEntry, next, 0);
PELORIN_WGPU_OFFSET(BindGroupLayoutEntry, binding, 8);
PELORIN_WGPU_OFFSET(BindGroupLayoutEntry, visibility, 16);
PELORIN_WGPU_OFFSET(BindGroupLayoutEntry, binding_array_size, 24);
PELORIN_WGPU_OFFSET(BindGroupLayoutEntry, buffer, 32);
PELORIN_WGPU_OFFSET(BindGroupLayoutEntry, sampler, 56);
PELORIN_WGPU_OFFSET(BindGroupLayoutEntry, texture, 72);
PELORIN_WGPU_OFFSET(BindGroupLayoutEntry, storage_texture, 96);
struct BindGroupLayoutDescriptor {
  const Chained* next = nullptr;
  StringView label;
  std::size_t entry_count = 0;
  const BindGroupLayoutEntry* entries = nullptr;
};
static_assert(sizeof(BindGroupLayoutDescriptor) == 40);
PELORIN_WGPU_OFFSET(BindGroupLayoutDescriptor, next, 0);
PELORIN_WGPU_OFFSET(BindGroupLayoutDescriptor, label, 8);
PELORIN_WGPU_OFFSET(BindGroupLayoutDescriptor, entry_count, 24);
PELORIN_WGPU_OFFSET(BindGroupLayoutDescriptor, entries, 32);

struct BindGroupEntry {
  const Chained* next = nullptr;
  // An entry fills buffer with offset and size, or sampler, or texture_view, to match the layout
  // entry with the same binding number.
  std::uint32_t binding = 0;
  Buffer buffer = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t size = kWholeSize;
  Sampler sampler = nullptr;
  TextureView texture_view = nullptr;
};
static_assert(sizeof(BindGroupEntry) == 56);
PELORIN_WGPU_OFFSET(BindGroupEntry, next, 0);
PELORIN_WGPU_OFFSET(BindGroupEntry, binding, 8);
PELORIN_WGPU_OFFSET(BindGroupEntry, buffer, 16);
PELORIN_WGPU_OFFSET(BindGroupEntry, offset, 24);
PELORIN_WGPU_OFFSET(BindGroupEntry, size, 32);
PELORIN_WGPU_OFFSET(BindGroupEntry, sampler, 40);
PELORIN_WGPU_OFFSET(BindGroupEntry, texture_view, 48);
// Entries are matched to the layout by their binding numbers, not by their position in the array.
struct BindGroupDescriptor {
  const Chained* next = nullptr;
  StringView label;
  BindGroupLayout layout = nullptr;
  std::size_t entry_count = 0;
  const BindGroupEntry* entries = nullptr;
};
static_assert(sizeof(BindGroupDescriptor) == 48);
PELORIN_WGPU_OFFSET(BindGroupDescriptor, next, 0);
PELORIN_WGPU_OFFSET(BindGroupDescriptor, label, 8);
PELORIN_WGPU_OFFSET(BindGroupDescriptor, layout, 24);
PELORIN_WGPU_OFFSET(BindGroupDescriptor, entry_count, 32);
PELORIN_WGPU_OFFSET(BindGroupDescriptor, entries, 40);

struct PipelineLayoutDescriptor {
  const Chained* next = nullptr;
  StringView label;
  std::size_t bind_group_layout_count = 0;
  // A layout's index in this array is the group index later passed to render_pass_set_bind_group.
  const BindGroupLayout* bind_group_layouts = nullptr;
  // 0 reserves no immediate data.
  std::uint32_t immediate_size = 0;
};
static_assert(sizeof(PipelineLayoutDescriptor) == 48);
PELORIN_WGPU_OFFSET(PipelineLayoutDescriptor, next, 0);
PELORIN_WGPU_OFFSET(PipelineLayoutDescriptor, label, 8);
PELORIN_WGPU_OFFSET(PipelineLayoutDescriptor, bind_group_layout_count, 24);
PELORIN_WGPU_OFFSET(PipelineLayoutDescriptor, bind_group_layouts, 32);
PELORIN_WGPU_OFFSET(PipelineLayoutDescriptor, immediate_size, 40);

struct WgslSource {
  // The record starts with its Chained header, so &source.chain, the same address as &source, goes
  // into ShaderModuleDescriptor::next. That descriptor has no code field of its own.
  Chained chain{nullptr, SType::WgslSource};
  // The shader text. view_of gives it an exact length, and the whole-length marker suits a
  // NUL-terminated literal.
  StringView code;
};
static_assert(sizeof(WgslSource) == 32);
PELORIN_WGPU_OFFSET(WgslSource, chain, 0);
PELORIN_WGPU_OFFSET(WgslSource, code, 16);
struct ShaderModuleDescriptor {
  const Chained* next = nullptr;
  StringView label;
};
static_assert(sizeof(ShaderModuleDescriptor) == 24);
PELORIN_WGPU_OFFSET(ShaderModuleDescriptor, next, 0);
PELORIN_WGPU_OFFSET(ShaderModuleDescriptor, label, 8);

// A value for one of a shader's `override` constants, fixed when a pipeline is made.
struct ConstantEntry {
  // key names the shader's override constant, and value is converted to that constant's type.
  const Chained* next = nullptr;
  StringView key;
  double value = 0.0;
};
static_assert(sizeof(ConstantEntry) == 32);
PELORIN_WGPU_OFFSET(ConstantEntry, next, 0);
PELORIN_WGPU_OFFSET(ConstantEntry, key, 8);
PELORIN_WGPU_OFFSET(ConstantEntry, value, 24);
// Only declared, so no record of this type can be built from this header.
struct VertexBufferLayout;
struct VertexState {
  const Chained* next = nullptr;
  ShaderModule module = nullptr;
  // A null entry point, the StringView default, selects the module's single entry point for that
  // stage.
  StringView entry_point;
  std::size_t constant_count = 0;
  const ConstantEntry* constants = nullptr;
  std::size_t buffer_count = 0;
  const VertexBufferLayout* buffers = nullptr;
};
static_assert(sizeof(VertexState) == 64);
PELORIN_WGPU_OFFSET(VertexState, next, 0);
PELORIN_WGPU_OFFSET(VertexState, module, 8);
PELORIN_WGPU_OFFSET(VertexState, entry_point, 16);
PELORIN_WGPU_OFFSET(VertexState, constant_count, 32);
PELORIN_WGPU_OFFSET(VertexState, constants, 40);
PELORIN_WGPU_OFFSET(VertexState, buffer_count, 48);
PELORIN_WGPU_OFFSET(VertexState, buffers, 56);
struct PrimitiveState {
  const Chained* next = nullptr;
  // The defaults give a triangle list with no culling, so the winding of the triangles does not
  // matter. A draw then takes its vertices three per triangle.
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  IndexFormat strip_index_format = IndexFormat::Undefined;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
  Bool unclipped_depth = 0;
};
static_assert(sizeof(PrimitiveState) == 32);
PELORIN_WGPU_OFFSET(PrimitiveState, next, 0);
PELORIN_WGPU_OFFSET(PrimitiveState, topology, 8);
PELORIN_WGPU_OFFSET(PrimitiveState, strip_index_format, 12);
PELORIN_WGPU_OFFSET(PrimitiveState, front_face, 16);
PELORIN_WGPU_OFFSET(PrimitiveState, cull_mode, 20);
PELORIN_WGPU_OFFSET(PrimitiveState, unclipped_depth, 24);
struct MultisampleState {
  const Chained* next = nullptr;
  // A count of 1 means no multisampling, and an all-ones mask keeps every sample.
  std::uint32_t count = 1;
  std::uint32_t mask = 0xFFFFFFFFu;
  Bool alpha_to_coverage = 0;
};
static_assert(sizeof(MultisampleState) == 24);
PELORIN_WGPU_OFFSET(MultisampleState, next, 0);
PELORIN_WGPU_OFFSET(MultisampleState, count, 8);
PELORIN_WGPU_OFFSET(MultisampleState, mask, 12);
PELORIN_WGPU_OFFSET(MultisampleState, alpha_to_coverage, 16);
struct BlendComponent {
  // The defaults, Add with One and Zero, write the source unchanged, the same as no blending.
  BlendOperation operation = BlendOperation::Add;
  BlendFactor src = BlendFactor::One;
  BlendFactor dst = BlendFactor::Zero;
};
static_assert(sizeof(BlendComponent) == 12);
PELORIN_WGPU_OFFSET(BlendComponent, operation, 0);
PELORIN_WGPU_OFFSET(BlendComponent, src, 4);
PELORIN_WGPU_OFFSET(BlendComponent, dst, 8);
struct BlendState {
  BlendComponent color;
  // Colour channels and alpha are blended separately.
  BlendComponent alpha;
};
static_assert(sizeof(BlendState) == 24);
PELORIN_WGPU_OFFSET(BlendState, color, 0);
PELORIN_WGPU_OFFSET(BlendState, alpha, 12);
struct ColorTargetState {
  const Chained* next = nullptr;
  TextureFormat format = TextureFormat::Undefined;
  // A null blend writes the fragment output as it is. format matches that of the attachment drawn
  // to.
  const BlendState* blend = nullptr;
  Flags write_mask = kColorWriteAll;
};
static_assert(sizeof(ColorTargetState) == 32);
PELORIN_WGPU_OFFSET(ColorTargetState, next, 0);
PELORIN_WGPU_OFFSET(ColorTargetState, format, 8);
PELORIN_WGPU_OFFSET(ColorTargetState, blend, 16);
PELORIN_WGPU_OFFSET(ColorTargetState, write_mask, 24);
struct FragmentState {
  const Chained* next = nullptr;
  ShaderModule module = nullptr;
  StringView entry_point;
  std::size_t constant_count = 0;
  const ConstantEntry* constants = nullptr;
  std::size_t target_count = 0;
  // targets[i] describes colour attachment i of the pass, which the shader writes at @location(i).
  const ColorTargetState* targets = nullptr;
};
static_assert(sizeof(FragmentState) == 64);
PELORIN_WGPU_OFFSET(FragmentState, next, 0);
PELORIN_WGPU_OFFSET(FragmentState, module, 8);
PELORIN_WGPU_OFFSET(FragmentState, entry_point, 16);
PELORIN_WGPU_OFFSET(FragmentState, constant_count, 32);
PELORIN_WGPU_OFFSET(FragmentState, constants, 40);
PELORIN_WGPU_OFFSET(FragmentState, target_count, 48);
PELORIN_WGPU_OFFSET(FragmentState, targets, 56);
// Only declared, so depth_stencil can only stay null: no depth or stencil test.
struct DepthStencilState;
struct RenderPipelineDescriptor {
  const Chained* next = nullptr;
  StringView label;
  PipelineLayout layout = nullptr;
  // vertex, primitive and multisample are embedded by value, while fragment is referenced by
  // pointer.
  VertexState vertex;
  PrimitiveState primitive;
  const DepthStencilState* depth_stencil = nullptr;
  MultisampleState multisample;
  const FragmentState* fragment = nullptr;
};
static_assert(sizeof(RenderPipelineDescriptor) == 168);
PELORIN_WGPU_OFFSET(RenderPipelineDescriptor, next, 0);
PELORIN_WGPU_OFFSET(RenderPipelineDescriptor, label, 8);
PELORIN_WGPU_OFFSET(RenderPipelineDescriptor, layout, 24);
PELORIN_WGPU_OFFSET(RenderPipelineDescriptor, vertex, 32);
PELORIN_WGPU_OFFSET(RenderPipelineDescriptor, primitive, 96);
PELORIN_WGPU_OFFSET(RenderPipelineDescriptor, depth_stencil, 128);
PELORIN_WGPU_OFFSET(RenderPipelineDescriptor, multisample, 136);
PELORIN_WGPU_OFFSET(RenderPipelineDescriptor, fragment, 160);

struct CommandEncoderDescriptor {
  const Chained* next = nullptr;
  StringView label;
};
static_assert(sizeof(CommandEncoderDescriptor) == 24);
PELORIN_WGPU_OFFSET(CommandEncoderDescriptor, next, 0);
PELORIN_WGPU_OFFSET(CommandEncoderDescriptor, label, 8);
struct CommandBufferDescriptor {
  const Chained* next = nullptr;
  StringView label;
};
static_assert(sizeof(CommandBufferDescriptor) == 24);
PELORIN_WGPU_OFFSET(CommandBufferDescriptor, next, 0);
PELORIN_WGPU_OFFSET(CommandBufferDescriptor, label, 8);
struct RenderPassColorAttachment {
  const Chained* next = nullptr;
  TextureView view = nullptr;
  // The undefined marker suits a 2D view. resolve_target stays null without multisampling, and
  // clear_value is read only when load is Clear.
  std::uint32_t depth_slice = kUndefinedU32;
  TextureView resolve_target = nullptr;
  LoadOp load = LoadOp::Undefined;
  StoreOp store = StoreOp::Undefined;
  Color clear_value;
};
static_assert(sizeof(RenderPassColorAttachment) == 72);
PELORIN_WGPU_OFFSET(RenderPassColorAttachment, next, 0);
PELORIN_WGPU_OFFSET(RenderPassColorAttachment, view, 8);
PELORIN_WGPU_OFFSET(RenderPassColorAttachment, depth_slice, 16);
PELORIN_WGPU_OFFSET(RenderPassColorAttachment, resolve_target, 24);
PELORIN_WGPU_OFFSET(RenderPassColorAttachment, load, 32);
PELORIN_WGPU_OFFSET(RenderPassColorAttachment, store, 36);
PELORIN_WGPU_OFFSET(RenderPassColorAttachment, clear_value, 40);
struct RenderPassDepthStencilAttachment;
struct PassTimestampWrites;
struct RenderPassDescriptor {
  const Chained* next = nullptr;
  StringView label;
  // Points to color_attachment_count attachments. The remaining pointers left null mean no depth,
  // no occlusion queries and no timestamps.
  std::size_t color_attachment_count = 0;
  const RenderPassColorAttachment* color_attachments = nullptr;
  const RenderPassDepthStencilAttachment* depth_stencil = nullptr;
  QuerySetT* occlusion_query_set = nullptr;
  const PassTimestampWrites* timestamp_writes = nullptr;
};
static_assert(sizeof(RenderPassDescriptor) == 64);
PELORIN_WGPU_OFFSET(RenderPassDescriptor, next, 0);
PELORIN_WGPU_OFFSET(RenderPassDescriptor, label, 8);
PELORIN_WGPU_OFFSET(RenderPassDescriptor, color_attachment_count, 24);
PELORIN_WGPU_OFFSET(RenderPassDescriptor, color_attachments, 32);
PELORIN_WGPU_OFFSET(RenderPassDescriptor, depth_stencil, 40);
PELORIN_WGPU_OFFSET(RenderPassDescriptor, occlusion_query_set, 48);
PELORIN_WGPU_OFFSET(RenderPassDescriptor, timestamp_writes, 56);

struct TexelCopyBufferLayout {
  std::uint64_t offset = 0;
  // For command_encoder_copy_texture_to_buffer this must be a multiple of 256, which is the
  // rounding padded_row_bytes makes. rows_per_image may stay undefined for a single 2D image.
  std::uint32_t bytes_per_row = kUndefinedU32;
  std::uint32_t rows_per_image = kUndefinedU32;
};
static_assert(sizeof(TexelCopyBufferLayout) == 16);
PELORIN_WGPU_OFFSET(TexelCopyBufferLayout, offset, 0);
PELORIN_WGPU_OFFSET(TexelCopyBufferLayout, bytes_per_row, 8);
PELORIN_WGPU_OFFSET(TexelCopyBufferLayout, rows_per_image, 12);
struct TexelCopyBufferInfo {
  TexelCopyBufferLayout layout;
  // The buffer follows the 16-byte layout, so the record ends at 24.
  Buffer buffer = nullptr;
};
static_assert(sizeof(TexelCopyBufferInfo) == 24);
PELORIN_WGPU_OFFSET(TexelCopyBufferInfo, layout, 0);
PELORIN_WGPU_OFFSET(TexelCopyBufferInfo, buffer, 16);
struct TexelCopyTextureInfo {
  Texture texture = nullptr;
  std::uint32_t mip_level = 0;
  // origin picks the first texel copied, in the given mip level.
  Origin3D origin;
  TextureAspect aspect = TextureAspect::All;
};
static_assert(sizeof(TexelCopyTextureInfo) == 32);
PELORIN_WGPU_OFFSET(TexelCopyTextureInfo, texture, 0);
PELORIN_WGPU_OFFSET(TexelCopyTextureInfo, mip_level, 8);
PELORIN_WGPU_OFFSET(TexelCopyTextureInfo, origin, 12);
PELORIN_WGPU_OFFSET(TexelCopyTextureInfo, aspect, 24);

// ---- entry points -----------------------------------------------------------------------

struct Api {
  // Each field's type spells out the library's signature by hand; a mismatch goes undetected at
  // build time and is undefined at run time.
  Instance (*create_instance)(const InstanceDescriptor*);
  // Completion arrives through the callback, which the mode in CallbackInfo decides when to run.
  Future (*instance_request_adapter)(Instance, const RequestAdapterOptions*, CallbackInfo<RequestAdapterFn>);
  // Takes the count of futures, the array of them, and a timeout in nanoseconds; a timeout of 0
  // only polls.
  WaitStatus (*instance_wait_any)(Instance, std::size_t, FutureWait*, std::uint64_t);
  // Runs those ready callbacks whose mode permits it outside instance_wait_any.
  void (*instance_process_events)(Instance);
  void (*instance_release)(Instance);

  Status (*adapter_get_info)(Adapter, AdapterInfo*);
  // Takes AdapterInfo by value and frees the strings the library put in it.
  void (*adapter_info_free_members)(AdapterInfo);
  Status (*adapter_get_limits)(Adapter, Limits*);
  // Returns nonzero when the feature, for example kFeatureNv12Texture, is supported.
  Bool (*adapter_has_feature)(Adapter, FeatureName);
  Future (*adapter_request_device)(Adapter, const DeviceDescriptor*, CallbackInfo<RequestDeviceFn>);
  void (*adapter_release)(Adapter);

  Queue (*device_get_queue)(Device);
  Status (*device_get_limits)(Device, Limits*);
  Bool (*device_has_feature)(Device, FeatureName);
  // Pushes and pops pair up around a group of calls. The pop's Future reports the first error of
  // the pushed filter's kind caught in between.
  void (*device_push_error_scope)(Device, ErrorFilter);
  Future (*device_pop_error_scope)(Device, CallbackInfo<PopErrorScopeFn>);
  // Each create call returns a new handle that its matching release call lets go of.
  Buffer (*device_create_buffer)(Device, const BufferDescriptor*);
  Texture (*device_create_texture)(Device, const TextureDescriptor*);
  Sampler (*device_create_sampler)(Device, const SamplerDescriptor*);
  BindGroupLayout (*device_create_bind_group_layout)(Device, const BindGroupLayoutDescriptor*);
  BindGroup (*device_create_bind_group)(Device, const BindGroupDescriptor*);
  PipelineLayout (*device_create_pipeline_layout)(Device, const PipelineLayoutDescriptor*);
  ShaderModule (*device_create_shader_module)(Device, const ShaderModuleDescriptor*);
  RenderPipeline (*device_create_render_pipeline)(Device, const RenderPipelineDescriptor*);
  CommandEncoder (*device_create_command_encoder)(Device, const CommandEncoderDescriptor*);
  // Not part of the standard WebGPU header; this entry point is the library's own.
  void (*device_tick)(Device);
  void (*device_release)(Device);

  // Submits `count` command buffers in order.
  void (*queue_submit)(Queue, std::size_t, const CommandBuffer*);
  // The arguments are the destination, the source bytes, their size in bytes, their row layout and
  // the extent copied.
  void (*queue_write_texture)(Queue, const TexelCopyTextureInfo*, const void*, std::size_t,
                              const TexelCopyBufferLayout*, const Extent3D*);
  // The arguments are the buffer, the byte offset, the source and the size in bytes.
  void (*queue_write_buffer)(Queue, Buffer, std::uint64_t, const void*, std::size_t);
  void (*queue_release)(Queue);

  // The arguments are the buffer, a mode such as kMapRead, the offset, the size and the callback.
  Future (*buffer_map_async)(Buffer, Flags, std::size_t, std::size_t, CallbackInfo<BufferMapFn>);
  // The returned range stays readable until buffer_unmap.
  const void* (*buffer_get_const_mapped_range)(Buffer, std::size_t, std::size_t);
  void* (*buffer_get_mapped_range)(Buffer, std::size_t, std::size_t);
  void (*buffer_unmap)(Buffer);
  // destroy frees the GPU memory at once, while release drops this handle's reference; the two are
  // separate calls.
  void (*buffer_destroy)(Buffer);
  void (*buffer_release)(Buffer);

  TextureView (*texture_create_view)(Texture, const TextureViewDescriptor*);
  // Each add_ref is balanced by one more release.
  void (*texture_add_ref)(Texture);
  void (*texture_destroy)(Texture);
  void (*texture_release)(Texture);
  void (*texture_view_add_ref)(TextureView);
  void (*texture_view_release)(TextureView);
  void (*sampler_release)(Sampler);
  void (*bind_group_layout_release)(BindGroupLayout);
  void (*bind_group_release)(BindGroup);
  void (*pipeline_layout_release)(PipelineLayout);
  void (*shader_module_release)(ShaderModule);
  void (*render_pipeline_release)(RenderPipeline);

  // The returned encoder is ended with render_pass_end before command_encoder_finish.
  RenderPassEncoder (*command_encoder_begin_render_pass)(CommandEncoder, const RenderPassDescriptor*);
  void (*command_encoder_copy_texture_to_buffer)(CommandEncoder, const TexelCopyTextureInfo*,
                                                 const TexelCopyBufferInfo*, const Extent3D*);
  void (*command_encoder_copy_texture_to_texture)(CommandEncoder, const TexelCopyTextureInfo*,
                                                  const TexelCopyTextureInfo*, const Extent3D*);
  // The resulting buffer is what queue_submit takes.
  CommandBuffer (*command_encoder_finish)(CommandEncoder, const CommandBufferDescriptor*);
  void (*command_encoder_release)(CommandEncoder);
  void (*command_buffer_release)(CommandBuffer);

  void (*render_pass_set_pipeline)(RenderPassEncoder, RenderPipeline);
  // The arguments are the group index, the group, the count of dynamic offsets and the offsets
  // themselves; 0 and null when the layout has none.
  void (*render_pass_set_bind_group)(RenderPassEncoder, std::uint32_t, BindGroup, std::size_t,
                                     const std::uint32_t*);
  // x, y, width, height in attachment pixels; draws after it touch no pixel outside.
  void (*render_pass_set_scissor_rect)(RenderPassEncoder, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
  // The arguments are vertex count, instance count, first vertex and first instance.
  void (*render_pass_draw)(RenderPassEncoder, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
  // end closes the pass for recording, while release frees the encoder object.
  void (*render_pass_end)(RenderPassEncoder);
  void (*render_pass_release)(RenderPassEncoder);
};

// Where the library is loaded from: beside the binary the compositor is linked into (the
// Python module's file, or the executable's), so a moved or installed module finds its copy.
std::string library_path();

// The loaded entry points, or nullptr when the library (or one of its symbols) is missing;
// `load_error` then says why. Loaded once per process.
const Api* api();
// Empty when api() returns the table.
std::string load_error();

}  // namespace pelorin::compositor::wgpu

#undef PELORIN_WGPU_OFFSET
