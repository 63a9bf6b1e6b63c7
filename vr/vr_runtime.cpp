/*
 * Brings up OpenXR on the game's SDL_GPU Vulkan device in two stages and tracks the session's
 * life. vr_prepare_vulkan creates the OpenXR instance and fills in the API version and extension
 * names for the game's GPU device. vr_init then takes the Vulkan handles out of that finished
 * device and builds the session, swapchains, spaces and command buffer on them. Both stages share
 * g_vr, log the reason for a failure and return false, with whatever was created before it still
 * held there. The tracker functions at the end turn runtime state changes into begin, end and quit
 * flags for the caller to act on.
 */
#include "vr/vr_runtime.h"

#include <SDL3/SDL.h>

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/run_modes.h"
#include "platform/platform.h"
#include "vr/vr.h"
#include "vr/vr_input.h"
#include "vr/vr_log.h"
#include "vr/vr_options.h"

// Value-initialised, so the handles start out null. vr_init relies on this: a null instance tells
// it that vr_prepare_vulkan has not succeeded.
tVrRuntime g_vr{};

// ---- name lists ----

void vr_name_list_clear(tVrNameList* list) {
  // Only the count goes back to zero; the old characters stay in their slots, but no reader looks
  // past count.
  if (list) list->count = 0;
}

// Exact, case-sensitive comparison over the used slots; a null list or name counts as not found.
bool vr_name_list_contains(const tVrNameList* list, const char* name) {
  if (!list || !name) return false;
  for (uint32_t i = 0; i < list->count; ++i)
    if (std::strcmp(list->names[i], name) == 0) return true;
  return false;
}

// Refuses an empty name and one that would not fit a slot together with its terminator, which is
// what lets the strcpy below go without a length. A name already present is a success and takes no
// new slot.
bool vr_name_list_add(tVrNameList* list, const char* name) {
  if (!list || !name || !name[0] || std::strlen(name) >= sizeof list->names[0]) return false;
  // Tested before the capacity, so a full list still reports success for a name it already holds.
  if (vr_name_list_contains(list, name)) return true;
  // 64 is also the capacity that vr_prepare_vulkan passes for the pointer arrays, so a full list
  // is handed over without being cut.
  if (list->count >= 64) return false;
  std::strcpy(list->names[list->count++], name);
  return true;
}

// Splits the text at spaces and adds each word. A word that cannot be stored does not stop the
// rest; the false result then says that at least one is missing. Null text counts as an empty list
// and succeeds.
bool vr_name_list_add_spaced(tVrNameList* list, const char* text) {
  if (!text) return true;
  bool all = true;
  const char* p = text;
  while (*p) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    const size_t n = static_cast<size_t>(p - start);
    // Happens only when trailing spaces ran up to the end of the text, as in "A B ": after B the
    // last pass finds no characters and the outer loop ends.
    if (n == 0) continue;
    // The longest word that fits the buffer with its terminator has 127 characters. A longer one
    // is skipped whole, since p already stands behind it.
    if (n >= 128) {
      all = false;
      continue;
    }
    char word[128];
    std::memcpy(word, start, n);
    word[n] = '\0';
    if (!vr_name_list_add(list, word)) all = false;
  }
  return all;
}

// The pointers lead into the list's own slots, so they hold only while the list lives and is not
// refilled. Names beyond the capacity are left out, and the returned number says how many were
// written.
uint32_t vr_name_list_pointers(const tVrNameList* list, const char** pointers, uint32_t capacity) {
  if (!list || !pointers) return 0;
  const uint32_t n = list->count < capacity ? list->count : capacity;
  for (uint32_t i = 0; i < n; ++i) pointers[i] = list->names[i];
  return n;
}

// ---- small rules ----

uint32_t vr_vulkan_api_version(XrVersion minimum, XrVersion maximum) {
  // OpenXR versions have wider fields than Vulkan's 7-bit major, 10-bit minor and 12-bit patch.
  // Each part is clamped to its field's maximum so that it cannot spill into its neighbour. For
  // example, 1.3.0 becomes (1 << 22) | (3 << 12) = 4206592.
  auto to_vulkan = [](XrVersion v) {
    uint32_t major = static_cast<uint32_t>(XR_VERSION_MAJOR(v)), minor = static_cast<uint32_t>(XR_VERSION_MINOR(v)),
             patch = static_cast<uint32_t>(XR_VERSION_PATCH(v));
    if (major > 127) major = 127;
    if (minor > 1023) minor = 1023;
    if (patch > 4095) patch = 4095;
    return (major << 22) | (minor << 12) | patch;
  };
  uint32_t low = to_vulkan(minimum);
  const uint32_t high = to_vulkan(maximum);
  // The runtime's minimum is raised to at least Vulkan 1.1, but its maximum still wins. A range of
  // 1.0 to 1.3 gives 1.1, 1.2 to 1.3 gives 1.2, and a runtime that stops at 1.0 gets 1.0.
  if (low < VK_MAKE_API_VERSION(0, 1, 1, 0)) low = VK_MAKE_API_VERSION(0, 1, 1, 0);
  return low < high ? low : high;
}

// The result is the mode number kept in g_vr.vulkan_enable_mode: 1 for XR_KHR_vulkan_enable, 2 for
// XR_KHR_vulkan_enable2, 0 for neither. Mode 1 wins when both are offered, because there the
// application creates the Vulkan instance and device, as SDL_GPU does here.
int vr_vulkan_enable_mode(bool offers_enable, bool offers_enable2) {
  if (offers_enable) return 1;
  return offers_enable2 ? 2 : 0;
}

int64_t vr_choose_swapchain_format(const int64_t* formats, uint32_t count) {
  // The game's colours are sRGB-encoded bytes and the eye and quad copies
  // move bytes as they are: in an sRGB swapchain the compositor shows them
  // as the flat game does, while a UNORM swapchain makes it encode them a
  // second time (every colour washed out). The channel order counts first,
  // since nothing swaps red and blue.
  static const int64_t preferred[] = {VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB,
                                      VK_FORMAT_B8G8R8A8_UNORM};
  // vr_init passes the data pointer of a vector that may be empty, and that pointer can be null.
  // Zero is the "nothing usable" result, which the caller treats as an error.
  if (!formats) return 0;
  // The preference list is the outer loop, so its order decides and the runtime's order does not.
  // A runtime that lists R8G8B8A8_UNORM before R8G8B8A8_SRGB still gets the SRGB one.
  for (int64_t want : preferred)
    for (uint32_t i = 0; i < count; ++i)
      if (formats[i] == want) return want;
  return 0;
}

// Writes the formats as decimal numbers with single spaces between them, so 37 and 43 become "37
// 43". When the next number does not fit, the text ends after the last whole one, never in the
// middle of a number.
void vr_format_list_text(const int64_t* formats, uint32_t count, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = '\0';
  size_t length = 0;
  for (uint32_t i = 0; formats && i < count; ++i) {
    char value[32];
    const int n = std::snprintf(value, sizeof value, "%s%lld", length ? " " : "", static_cast<long long>(formats[i]));
    // n leaves out the terminator, so the text needs length + n to stay below size. The text is
    // also held to 511 characters however large the buffer is.
    if (n < 0 || length + static_cast<size_t>(n) > 511 || length + static_cast<size_t>(n) >= size) break;
    // The extra byte copies the terminator, so out is a complete string after each round and the
    // break above can leave at any time.
    std::memcpy(out + length, value, static_cast<size_t>(n) + 1);
    length += static_cast<size_t>(n);
  }
}

// Too many views are logged here, while zero is refused silently; vr_init has already reported a
// zero count before it calls this.
bool vr_view_count_ok(uint32_t count) {
  if (count > VR_MAX_VIEWS) {
    char message[64];
    std::snprintf(message, sizeof message, "view count %u exceeds supported maximum of 8", count);
    vr_log("ERROR", "%s", message);
    return false;
  }
  return count > 0;
}

int vr_exit_status() { return g_vr.exit_status; }
VkQueue vr_vulkan_queue() { return g_vr.vk_queue; }
VkCommandBuffer vr_command_buffer() { return g_vr.command_buffer; }

// ---- the patched SDL's getters ----

namespace {

using tDevicePropsFn = SDL_PropertiesID(SDLCALL*)(SDL_GPUDevice*);
using tTexturePropsFn = SDL_PropertiesID(SDLCALL*)(SDL_GPUDevice*, SDL_GPUTexture*);

// Looks the symbol up among the loaded libraries at run time instead of linking to it. The program
// therefore still starts with an SDL that lacks the function, and the callers see a null pointer.
template <typename F>
F sdl_function(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// True means failure, so a caller can write "if (xr_failed(...)) return false". Positive result
// codes are qualified successes in OpenXR and pass without a log line.
bool xr_failed(XrResult result, const char* step) {
  if (XR_SUCCEEDED(result)) return false;
  vr_log("ERROR", "%s (XrResult=%d)", step, static_cast<int>(result));
  return true;
}

// Extension functions have to be fetched through the instance, so g_vr.instance must exist before
// this is used. A failed lookup gives null, which the callers check and log themselves.
template <typename F>
F xr_function(const char* name) {
  PFN_xrVoidFunction f = nullptr;
  if (XR_FAILED(xrGetInstanceProcAddr(g_vr.instance, name, &f))) return nullptr;
  return reinterpret_cast<F>(f);
}

}  // namespace

// The lookup runs once, on the first call, and its result is kept even when it is null. Zero is
// SDL's invalid properties ID, so a missing function and a null device look the same to the
// caller.
SDL_PropertiesID vr_gpu_device_properties(SDL_GPUDevice* device) {
  static const tDevicePropsFn fn = sdl_function<tDevicePropsFn>("SDL_GetGPUDeviceProperties");
  return fn && device ? fn(device) : 0;
}

SDL_PropertiesID vr_gpu_texture_properties(SDL_GPUDevice* device, SDL_GPUTexture* texture) {
  static const tTexturePropsFn fn = sdl_function<tTexturePropsFn>("SDL_GetGPUTextureProperties");
  return fn && device && texture ? fn(device, texture) : 0;
}

// The handle is read from the texture's SDL properties and still belongs to SDL, so it must not be
// destroyed by the caller. It comes back null when the properties or the Vulkan image entry are
// not available.
VkImage vr_texture_vk_image(SDL_GPUTexture* texture) {
  const SDL_PropertiesID props = vr_gpu_texture_properties(g_vr.gpu_device, texture);
  if (!props) return VK_NULL_HANDLE;
  return static_cast<VkImage>(SDL_GetPointerProperty(props, SDL_PROP_GPU_TEXTURE_VULKAN_IMAGE_POINTER, nullptr));
}

// ---- start-up ----

bool vr_store_runtime_extensions(tVrExtensionQuery query, const char* label, tVrNameList* list) {
  // The usual OpenXR two-call pattern: a capacity of zero asks only for the needed size, and the
  // second call fills a buffer of that size.
  uint32_t size = 0;
  XrResult result = query(g_vr.instance, g_vr.system_id, 0, &size, nullptr);
  if (XR_FAILED(result)) {
    vr_log("ERROR", "%s (XrResult=%d)", label, static_cast<int>(result));
    return false;
  }
  std::vector<char> text;
  try {
    // At least one character is allocated even for a size of zero, because text.back() and text[0]
    // below need an element.
    text.assign(size ? size : 1, '\0');
  } catch (...) {
    vr_log("ERROR", "%s", "out of memory reading the runtime's Vulkan extension list");
    return false;
  }
  result = query(g_vr.instance, g_vr.system_id, static_cast<uint32_t>(text.size()), &size, text.data());
  if (XR_FAILED(result)) {
    vr_log("ERROR", "%s (XrResult=%d)", label, static_cast<int>(result));
    return false;
  }
  // Ends the text whatever the runtime wrote, since both the log line and the word splitter read
  // up to a terminator.
  text.back() = '\0';
  vr_log("INFO", "%s: %s", label, text[0] ? text.data() : "(none)");
  // A single lost name fails the whole start-up: the Vulkan device would otherwise be created
  // without an extension that the runtime requires.
  if (!vr_name_list_add_spaced(list, text.data())) {
    vr_log("ERROR", "%s", "could not store every Vulkan extension name the runtime listed");
    return false;
  }
  return true;
}

// Has to run before the game's GPU device is created, because the options it fills take effect
// only at that creation. It clears the session tracker and both name lists first, so a repeated
// call does not add to old names.
bool vr_prepare_vulkan(SDL_GPUVulkanOptions* out_options) {
  if (!out_options) {
    vr_log("ERROR", "%s", "vr_prepare_vulkan: out_options is NULL");
    return false;
  }
  std::memset(out_options, 0, sizeof *out_options);
  vr_session_reset();
  vr_name_list_clear(&g_vr.instance_extensions);
  vr_name_list_clear(&g_vr.device_extensions);
  g_vr.exit_status = 0;
  g_vr.last_gear = INT32_MIN;
  g_vr.freeze_min_effects = -1;
  const char* exit_after = std::getenv("ZANTOR_VR_TEST_RUNTIME_EXIT_AFTER");
  // Zero when the variable is unset, and also when its text does not start with a number, since
  // atoi then returns 0.
  g_vr.test_exit_after = exit_after ? std::atoi(exit_after) : 0;

  uint32_t count = 0;
  if (xr_failed(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr),
                "xrEnumerateInstanceExtensionProperties (count) failed -- is an OpenXR runtime installed and active?"))
    return false;
  std::vector<XrExtensionProperties> extensions;
  try {
    // Each record needs its type set before the runtime may fill it. One record is allocated even
    // for a count of zero, so that the second call has a valid buffer.
    extensions.assign(count ? count : 1, XrExtensionProperties{XR_TYPE_EXTENSION_PROPERTIES, nullptr, {}, 0});
  } catch (...) {
    vr_log("ERROR", "%s", "out of memory enumerating OpenXR extensions");
    return false;
  }
  if (xr_failed(xrEnumerateInstanceExtensionProperties(nullptr, static_cast<uint32_t>(extensions.size()), &count,
                                                       extensions.data()),
                "xrEnumerateInstanceExtensionProperties failed"))
    return false;
  vr_log("INFO", "OpenXR runtime advertises %u instance extensions:", count);
  bool has_enable = false, has_enable2 = false, has_frame = false;
  // Both limits matter: the second call rewrites count, and for an empty list the vector still
  // holds one unfilled record that must not be read.
  for (uint32_t i = 0; i < count && i < extensions.size(); ++i) {
    const char* name = extensions[i].extensionName;
    vr_log("INFO", "  %s (v%u)", name, extensions[i].extensionVersion);
    if (std::strcmp(name, XR_KHR_VULKAN_ENABLE_EXTENSION_NAME) == 0) has_enable = true;
    if (std::strcmp(name, XR_KHR_VULKAN_ENABLE2_EXTENSION_NAME) == 0) has_enable2 = true;
    if (std::strcmp(name, "XR_VALVE_frame_controller_interaction") == 0) has_frame = true;
  }

  g_vr.vulkan_enable_mode = vr_vulkan_enable_mode(has_enable, has_enable2);
  if (g_vr.vulkan_enable_mode == 0) {
    vr_log("ERROR", "%s", "the OpenXR runtime offers neither XR_KHR_vulkan_enable nor XR_KHR_vulkan_enable2");
    return false;
  }
  if (g_vr.vulkan_enable_mode == 2)
    vr_log("WARN",
           "runtime lacks XR_KHR_vulkan_enable; falling back to XR_KHR_vulkan_enable2, whose valid usage expects the "
           "runtime to create the Vulkan instance/device (SDL_GPU creates them here)");
  else
    vr_log("INFO", "using XR_KHR_vulkan_enable (the application creates the Vulkan instance/device)");

  // Needs both menu mode and a runtime that offers the extension. The flag is used twice: for the
  // instance's extension list below, and by vr_init when it creates the controller actions.
  g_vr.frame_controller_enabled = g_vr_menu_mode && has_frame;
  if (g_vr.frame_controller_enabled)
    vr_log("INFO", "enabling XR_VALVE_frame_controller_interaction (Frame controller profile)");
  else if (has_frame)
    vr_log("INFO", "XR_VALVE_frame_controller_interaction not enabled (no controller actions outside --vr-menu)");
  else
    vr_log("INFO", "runtime does not advertise XR_VALVE_frame_controller_interaction; controllers use the "
                   "Touch/simple profiles");

  // Two slots are enough: exactly one of the two Vulkan extensions is requested, plus the Frame
  // controller one when it is enabled.
  const char* enabled[2];
  uint32_t enabled_count = 0;
  enabled[enabled_count++] =
      g_vr.vulkan_enable_mode == 1 ? XR_KHR_VULKAN_ENABLE_EXTENSION_NAME : XR_KHR_VULKAN_ENABLE2_EXTENSION_NAME;
  if (g_vr.frame_controller_enabled) enabled[enabled_count++] = "XR_VALVE_frame_controller_interaction";
  XrInstanceCreateInfo create{XR_TYPE_INSTANCE_CREATE_INFO};
  std::snprintf(create.applicationInfo.applicationName, sizeof create.applicationInfo.applicationName, "ZANTOR VR");
  create.applicationInfo.applicationVersion = 1;
  create.applicationInfo.engineName[0] = '\0';
  create.applicationInfo.engineVersion = 0;
  create.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 63);
  create.enabledExtensionCount = enabled_count;
  create.enabledExtensionNames = enabled;
  if (xr_failed(xrCreateInstance(&create, &g_vr.instance), "xrCreateInstance failed")) {
    // Set back to null so that the check at the start of vr_init catches a failed creation.
    g_vr.instance = XR_NULL_HANDLE;
    return false;
  }

  XrInstanceProperties properties{XR_TYPE_INSTANCE_PROPERTIES};
  if (XR_SUCCEEDED(xrGetInstanceProperties(g_vr.instance, &properties)))
    vr_log("INFO", "OpenXR runtime: %s (%u.%u.%u)", properties.runtimeName,
           static_cast<unsigned>(XR_VERSION_MAJOR(properties.runtimeVersion)),
           static_cast<unsigned>(XR_VERSION_MINOR(properties.runtimeVersion)),
           static_cast<unsigned>(XR_VERSION_PATCH(properties.runtimeVersion)));

  XrSystemGetInfo system{XR_TYPE_SYSTEM_GET_INFO};
  system.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  if (xr_failed(xrGetSystem(g_vr.instance, &system, &g_vr.system_id),
                "xrGetSystem failed (no HMD available from the active OpenXR runtime?)"))
    return false;

  XrGraphicsRequirementsVulkanKHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR};
  // The two extensions name this function differently, and only the one enabled on the instance
  // can be expected to resolve. The KHR function type serves both, as they take the same
  // arguments.
  auto get_requirements = xr_function<PFN_xrGetVulkanGraphicsRequirementsKHR>(
      g_vr.vulkan_enable_mode == 1 ? "xrGetVulkanGraphicsRequirementsKHR" : "xrGetVulkanGraphicsRequirements2KHR");
  if (!get_requirements) {
    vr_log("ERROR", "%s (XrResult=%d)", "failed to load the runtime's Vulkan graphics requirements function",
           static_cast<int>(XR_ERROR_FUNCTION_UNSUPPORTED));
    return false;
  }
  // Both requirement records have the same layout; only their type differs.
  if (g_vr.vulkan_enable_mode == 2) requirements.type = XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN2_KHR;
  if (xr_failed(get_requirements(g_vr.instance, g_vr.system_id, &requirements),
                "the runtime's Vulkan graphics requirements query failed"))
    return false;
  const uint32_t api = vr_vulkan_api_version(requirements.minApiVersionSupported, requirements.maxApiVersionSupported);
  vr_log("INFO", "runtime supports Vulkan API %u.%u..%u.%u; requesting %u.%u.%u",
         static_cast<unsigned>(XR_VERSION_MAJOR(requirements.minApiVersionSupported)),
         static_cast<unsigned>(XR_VERSION_MINOR(requirements.minApiVersionSupported)),
         static_cast<unsigned>(XR_VERSION_MAJOR(requirements.maxApiVersionSupported)),
         static_cast<unsigned>(XR_VERSION_MINOR(requirements.maxApiVersionSupported)), VK_API_VERSION_MAJOR(api),
         VK_API_VERSION_MINOR(api), VK_API_VERSION_PATCH(api));

  // These two queries belong to XR_KHR_vulkan_enable. In mode 2 both lists stay empty as cleared
  // above, and the options carry extension counts of zero.
  if (g_vr.vulkan_enable_mode == 1) {
    auto instance_query = xr_function<tVrExtensionQuery>("xrGetVulkanInstanceExtensionsKHR");
    if (!instance_query) {
      vr_log("ERROR", "%s (XrResult=%d)", "failed to load xrGetVulkanInstanceExtensionsKHR",
             static_cast<int>(XR_ERROR_FUNCTION_UNSUPPORTED));
      return false;
    }
    auto device_query = xr_function<tVrExtensionQuery>("xrGetVulkanDeviceExtensionsKHR");
    if (!device_query) {
      vr_log("ERROR", "%s (XrResult=%d)", "failed to load xrGetVulkanDeviceExtensionsKHR",
             static_cast<int>(XR_ERROR_FUNCTION_UNSUPPORTED));
      return false;
    }
    if (!vr_store_runtime_extensions(instance_query, "runtime-required Vulkan instance extensions",
                                     &g_vr.instance_extensions) ||
        !vr_store_runtime_extensions(device_query, "runtime-required Vulkan device extensions",
                                     &g_vr.device_extensions))
      return false;
  }

  out_options->vulkan_api_version = api;
  // The options receive pointers to arrays inside g_vr, which in turn point to names inside g_vr.
  // They stay usable after this function returns, but the lists must not change until the GPU
  // device has been created.
  out_options->device_extension_count =
      vr_name_list_pointers(&g_vr.device_extensions, g_vr.device_extension_names, 64);
  out_options->device_extension_names = g_vr.device_extension_names;
  out_options->instance_extension_count =
      vr_name_list_pointers(&g_vr.instance_extensions, g_vr.instance_extension_names, 64);
  out_options->instance_extension_names = g_vr.instance_extension_names;
  return true;
}

// Runs after vr_prepare_vulkan and after the game has created its GPU device; the first two checks
// enforce that order. Each later step needs handles from the ones before it, so the sequence
// cannot be rearranged freely.
bool vr_init() {
  if (!g_vr.instance) {
    vr_log("ERROR", "%s", "vr_init() called before vr_prepare_vulkan() created the OpenXR instance");
    return false;
  }
  g_vr.gpu_device = ZANTORGetGPUDevice();
  if (!g_vr.gpu_device) {
    vr_log("ERROR", "%s",
           "ZANTORGetGPUDevice() returned NULL -- vr_init() must be called after InitSDL() has successfully created "
           "the game's GPU device");
    return false;
  }
  vr_log("INFO", "SDL_GPU driver: %s", SDL_GetGPUDeviceDriver(g_vr.gpu_device));
  const SDL_PropertiesID props = vr_gpu_device_properties(g_vr.gpu_device);
  if (!props) vr_log("ERROR", "%s", "SDL_GetGPUDeviceProperties failed");
  // Without properties the handles are not filled in and family below becomes -1, so the combined
  // check that follows is the one place that gives up.
  if (props) {
    g_vr.vk_instance =
        static_cast<VkInstance>(SDL_GetPointerProperty(props, SDL_PROP_GPU_DEVICE_VULKAN_INSTANCE_POINTER, nullptr));
    g_vr.vk_physical_device = static_cast<VkPhysicalDevice>(
        SDL_GetPointerProperty(props, SDL_PROP_GPU_DEVICE_VULKAN_PHYSICAL_DEVICE_POINTER, nullptr));
    g_vr.vk_device =
        static_cast<VkDevice>(SDL_GetPointerProperty(props, SDL_PROP_GPU_DEVICE_VULKAN_DEVICE_POINTER, nullptr));
    g_vr.vk_queue =
        static_cast<VkQueue>(SDL_GetPointerProperty(props, SDL_PROP_GPU_DEVICE_VULKAN_QUEUE_POINTER, nullptr));
  }
  // Queue family 0 is valid, so a missing property has to show up as -1 rather than 0.
  const Sint64 family =
      props ? SDL_GetNumberProperty(props, SDL_PROP_GPU_DEVICE_VULKAN_QUEUE_FAMILY_INDEX_NUMBER, -1) : -1;
  if (!g_vr.vk_instance || !g_vr.vk_physical_device || !g_vr.vk_device || !g_vr.vk_queue || family < 0) {
    vr_log("ERROR", "%s",
           "SDL_GPU did not expose Vulkan device properties (is this the patched SDL fork? is the active backend "
           "Vulkan?)");
    return false;
  }
  g_vr.queue_family_index = static_cast<uint32_t>(family);
  vr_log("INFO", "got VkInstance=%p VkDevice=%p queueFamilyIndex=%u", static_cast<void*>(g_vr.vk_instance),
         static_cast<void*>(g_vr.vk_device), g_vr.queue_family_index);

  // SDL has already picked its physical device by now, so the runtime's choice can only be
  // compared with it, not applied. A difference ends start-up before a session is created.
  VkPhysicalDevice wanted = VK_NULL_HANDLE;
  if (g_vr.vulkan_enable_mode == 1) {
    auto get_device = xr_function<PFN_xrGetVulkanGraphicsDeviceKHR>("xrGetVulkanGraphicsDeviceKHR");
    if (!get_device) {
      vr_log("ERROR", "%s (XrResult=%d)", "failed to load xrGetVulkanGraphicsDeviceKHR",
             static_cast<int>(XR_ERROR_FUNCTION_UNSUPPORTED));
      return false;
    }
    if (xr_failed(get_device(g_vr.instance, g_vr.system_id, g_vr.vk_instance, &wanted),
                  "xrGetVulkanGraphicsDeviceKHR failed"))
      return false;
  } else {
    auto get_device = xr_function<PFN_xrGetVulkanGraphicsDevice2KHR>("xrGetVulkanGraphicsDevice2KHR");
    if (!get_device) {
      vr_log("ERROR", "%s (XrResult=%d)", "failed to load xrGetVulkanGraphicsDevice2KHR",
             static_cast<int>(XR_ERROR_FUNCTION_UNSUPPORTED));
      return false;
    }
    XrVulkanGraphicsDeviceGetInfoKHR info{XR_TYPE_VULKAN_GRAPHICS_DEVICE_GET_INFO_KHR};
    info.systemId = g_vr.system_id;
    info.vulkanInstance = g_vr.vk_instance;
    if (xr_failed(get_device(g_vr.instance, &info, &wanted), "xrGetVulkanGraphicsDevice2KHR failed")) return false;
  }
  if (wanted != g_vr.vk_physical_device) {
    vr_log("ERROR", "%s",
           "SDL_GPU's Vulkan physical device does not match the physical device the OpenXR runtime requires -- this "
           "can happen on multi-GPU systems; creating the session against a mismatched device/physicalDevice pair "
           "is undefined behavior per the Vulkan spec");
    return false;
  }

  // The binding tells the runtime which Vulkan device and queue the session shares with SDL.
  // OpenXR accepts the session only if the graphics requirements were queried beforehand, which
  // vr_prepare_vulkan has done on this instance.
  XrGraphicsBindingVulkanKHR binding{XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR};
  binding.instance = g_vr.vk_instance;
  binding.physicalDevice = g_vr.vk_physical_device;
  binding.device = g_vr.vk_device;
  binding.queueFamilyIndex = g_vr.queue_family_index;
  binding.queueIndex = 0;
  XrSessionCreateInfo session{XR_TYPE_SESSION_CREATE_INFO};
  session.next = &binding;
  session.systemId = g_vr.system_id;
  if (xr_failed(xrCreateSession(g_vr.instance, &session, &g_vr.session), "xrCreateSession failed")) {
    g_vr.session = XR_NULL_HANDLE;
    return false;
  }
  vr_log("INFO", "OpenXR session created");

  uint32_t format_count = 0;
  std::vector<int64_t> formats;
  XrResult result = xrEnumerateSwapchainFormats(g_vr.session, 0, &format_count, nullptr);
  if (XR_SUCCEEDED(result) && format_count) {
    formats.resize(format_count);
    result = xrEnumerateSwapchainFormats(g_vr.session, format_count, &format_count, formats.data());
  }
  // A failed enumeration is treated as an empty list, so it ends in the "no swapchain format"
  // error below with nothing in the logged list.
  if (XR_FAILED(result)) format_count = 0;
  char list[512];
  vr_format_list_text(formats.data(), format_count, list, sizeof list);
  vr_log("INFO", "runtime swapchain formats (VkFormat values): %s", list);
  g_vr.swapchain_format = vr_choose_swapchain_format(formats.data(), format_count);
  if (g_vr.swapchain_format == 0) {
    vr_log("ERROR", "%s",
           "the OpenXR runtime lists no swapchain format this code knows how to use (wanted R8G8B8A8_UNORM, "
           "R8G8B8A8_SRGB, B8G8R8A8_UNORM or B8G8R8A8_SRGB; see the logged list above)");
    return false;
  }
  if (g_vr.swapchain_format == VK_FORMAT_R8G8B8A8_UNORM || g_vr.swapchain_format == VK_FORMAT_R8G8B8A8_SRGB)
    vr_log("INFO", "picked swapchain VkFormat %d", static_cast<int>(g_vr.swapchain_format));
  else
    vr_log("WARN",
           "picked VkFormat %d, which has R/B swapped relative to the game's R8G8B8A8 framebuffer -- colors will "
           "likely look wrong until the eye copy swaps channels to match",
           static_cast<int>(g_vr.swapchain_format));

  uint32_t views = 0;
  result = xrEnumerateViewConfigurationViews(g_vr.instance, g_vr.system_id, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                             0, &views, nullptr);
  if (XR_FAILED(result) || views == 0) {
    vr_log("ERROR", "%s (XrResult=%d)", "xrEnumerateViewConfigurationViews (count) failed", static_cast<int>(result));
    return false;
  }
  // Checked before the allocations, so their size is bounded by VR_MAX_VIEWS.
  if (!vr_view_count_ok(views)) return false;
  // Zeroed memory matters for both arrays: the view records need a null next pointer, and
  // swapchains not yet created read as null handles if the loop below stops early.
  g_vr.view_configs = static_cast<XrViewConfigurationView*>(SDL_calloc(views, sizeof(XrViewConfigurationView)));
  g_vr.eye_swapchains = static_cast<XrSwapchain*>(SDL_calloc(views, sizeof(XrSwapchain)));
  if (!g_vr.view_configs || !g_vr.eye_swapchains) {
    vr_log("ERROR", "%s", "out of memory for the view configurations");
    return false;
  }
  // OpenXR checks the type of each output record, so it has to be set before the call that fills
  // them.
  for (uint32_t i = 0; i < views; ++i) g_vr.view_configs[i].type = XR_TYPE_VIEW_CONFIGURATION_VIEW;
  if (xr_failed(xrEnumerateViewConfigurationViews(g_vr.instance, g_vr.system_id,
                                                  XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, views, &views,
                                                  g_vr.view_configs),
                "xrEnumerateViewConfigurationViews failed"))
    return false;
  g_vr.view_count = views;
  vr_log("INFO", "view count = %u, view[0] recommended %ux%u", views, g_vr.view_configs[0].recommendedImageRectWidth,
         g_vr.view_configs[0].recommendedImageRectHeight);

  for (uint32_t i = 0; i < views; ++i) {
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    // Transfer destination is needed because the eye images are filled by copies; a swapchain
    // without that usage could not be copied into.
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT |
                      XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
    info.format = g_vr.swapchain_format;
    info.sampleCount = 1;
    info.width = g_vr.view_configs[i].recommendedImageRectWidth;
    info.height = g_vr.view_configs[i].recommendedImageRectHeight;
    info.faceCount = 1;
    info.arraySize = 1;
    info.mipCount = 1;
    if (xr_failed(xrCreateSwapchain(g_vr.session, &info, &g_vr.eye_swapchains[i]), "xrCreateSwapchain failed"))
      return false;
  }
  vr_log("INFO", "created %u swapchains", views);

  XrReferenceSpaceCreateInfo space{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  // Zero position and a quaternion of (0, 0, 0, 1) make the identity pose. With w left at zero it
  // would not be a unit quaternion, and the runtime would reject the pose.
  space.poseInReferenceSpace.orientation.w = 1.0f;
  space.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
  if (xr_failed(xrCreateReferenceSpace(g_vr.session, &space, &g_vr.local_space), "xrCreateReferenceSpace failed"))
    return false;
  // The same record is used again with only the type changed. LOCAL stays put in the room, while
  // VIEW moves with the head.
  space.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
  if (xr_failed(xrCreateReferenceSpace(g_vr.session, &space, &g_vr.view_space),
                "xrCreateReferenceSpace (VIEW) failed"))
    return false;

  vr_options_load();

  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Lets the one command buffer be reset and recorded again by itself; without this flag only the
  // whole pool could be reset.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = g_vr.queue_family_index;
  VkResult vk = vkCreateCommandPool(g_vr.vk_device, &pool, nullptr, &g_vr.command_pool);
  if (vk != VK_SUCCESS) {
    vr_log("ERROR", "%s (VkResult=%d)", "vkCreateCommandPool failed", static_cast<int>(vk));
    return false;
  }
  VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocate.commandPool = g_vr.command_pool;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  vk = vkAllocateCommandBuffers(g_vr.vk_device, &allocate, &g_vr.command_buffer);
  if (vk != VK_SUCCESS) {
    vr_log("ERROR", "%s (VkResult=%d)", "vkAllocateCommandBuffers failed", static_cast<int>(vk));
    return false;
  }
  // Missing controller actions are not fatal, so this failure only logs a warning and vr_init
  // still succeeds.
  if (g_vr_menu_mode && !vr_input_create_actions(g_vr.instance, g_vr.session, g_vr.frame_controller_enabled))
    vr_log("WARN", "VR controller actions unavailable; keyboard and gamepads still work");
  return true;
}

// ---- session tracker ----

void vr_session_reset() { g_vr.tracker = tVrSessionTracker{}; }

// Stores the new state and returns the flags the caller must act on, 0 for none. It only reads
// running, which changes through the two mark functions. ending_claimed keeps VR_SESSION_QUIT from
// being returned more than once between resets, whichever ending state arrives first.
uint32_t vr_session_on_state(tVrSessionTracker* t, uint32_t state) {
  if (!t) return 0;
  t->state = state;
  switch (state) {
    // A READY that arrives while the session is already running must not begin it a second time.
    case XR_SESSION_STATE_READY: return t->running ? 0 : VR_SESSION_BEGIN;
    case XR_SESSION_STATE_STOPPING:
      // The quit was handed out or claimed earlier, but a running session must still be ended. For
      // example, after vr_session_claim_exit_request a STOPPING gives only VR_SESSION_END, while
      // an unannounced STOPPING gives quit and end together and a later EXITING gives 0.
      if (t->ending_claimed) return t->running ? VR_SESSION_END : 0;
      t->ending_claimed = true;
      return VR_SESSION_QUIT | (t->running ? VR_SESSION_END : 0);
    // Neither state asks for an end, because OpenXR allows xrEndSession only in the STOPPING
    // state.
    case XR_SESSION_STATE_LOSS_PENDING:
    case XR_SESSION_STATE_EXITING:
      if (t->ending_claimed) return 0;
      t->ending_claimed = true;
      return VR_SESSION_QUIT;
    default: return 0;
  }
}

// Until the caller reports the begin here, each further READY asks for it again, and the visible
// and focused checks stay false whatever the state.
void vr_session_mark_running(tVrSessionTracker* t) {
  if (t) t->running = true;
}

// Until this is called, a further STOPPING still returns VR_SESSION_END.
void vr_session_mark_stopped(tVrSessionTracker* t) {
  if (t) t->running = false;
}

// Looks only at the state the runtime last reported. After a claimed exit request it stays false
// until the runtime moves the session on.
bool vr_session_is_ending(const tVrSessionTracker* t) {
  return t && (t->state == XR_SESSION_STATE_STOPPING || t->state == XR_SESSION_STATE_LOSS_PENDING ||
               t->state == XR_SESSION_STATE_EXITING);
}

// Lets the program's own side start the ending, and returns true only for the call that claims it.
// It needs a running session, as xrRequestExitSession does. The claim also keeps
// vr_session_on_state from returning a quit afterwards.
bool vr_session_claim_exit_request(tVrSessionTracker* t) {
  if (!t || !t->running || t->ending_claimed || vr_session_is_ending(t)) return false;
  t->ending_claimed = true;
  return true;
}

bool vr_session_running(const tVrSessionTracker* t) { return t && t->running; }

// A focused session is also visible, so both states count. A running session that is merely
// synchronized does not.
bool vr_session_visible(const tVrSessionTracker* t) {
  return t && t->running && (t->state == XR_SESSION_STATE_VISIBLE || t->state == XR_SESSION_STATE_FOCUSED);
}

// Narrower than vr_session_visible: only in the FOCUSED state does OpenXR deliver controller input
// to the application.
bool vr_session_focused(const tVrSessionTracker* t) { return t && t->running && t->state == XR_SESSION_STATE_FOCUSED; }
