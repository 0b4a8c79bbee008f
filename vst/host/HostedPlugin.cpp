/*
 * Drives a plug-in from the host side: finds the library's entry, calls it with the host callback,
 * and accepts the returned record only if its magic matches. Later calls go through the record's
 * function pointers, each inside a scope that can restore the floating-point environment. Closing
 * the effect clears effect_, so nothing but close() and destruction may follow.
 */
#include "vst/host/HostedPlugin.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vst {
namespace {

void* openLibrary(const std::string& path, std::string& error) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) error = path + ": cannot load library (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(module);
#else
  // RTLD_NOW resolves every symbol here, so a missing one fails the load instead of a later call.
  // RTLD_LOCAL keeps the plug-in's symbols out of the lookup for libraries loaded afterwards.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = dlerror();
    error = path + ": cannot load library: " + (why ? why : "unknown error");
  }
  return handle;
#endif
}

void* findSymbol(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

void closeLibrary(void* library) {
#if defined(_WIN32)
  FreeLibrary(reinterpret_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

}  // namespace

// Plug-ins may ask for the version from within their entry, before a record exists, and commonly
// give up on 0; the effect argument is therefore ignored.
VstIntPtr VSTCALL defaultHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

std::unique_ptr<HostedPlugin> HostedPlugin::load(const std::string& path, std::string& error,
                                                 audioMasterCallback host) {
  void* library = openLibrary(path, error);
  if (!library) return nullptr;
  void* entry = findSymbol(library, "VSTPluginMain");
  // Older plug-ins export their entry as "main".
  if (!entry) entry = findSymbol(library, "main");
  if (!entry) {
    error = path + ": not a VST 2.4 plug-in (no VSTPluginMain)";
    closeLibrary(library);
    return nullptr;
  }
  AEffect* effect = reinterpret_cast<VstPluginMainProc>(entry)(host);
  if (!effect || effect->magic != kEffectMagic) {
    error = path + ": the plug-in's entry returned no effect";
    closeLibrary(library);
    return nullptr;
  }
  return std::unique_ptr<HostedPlugin>(new HostedPlugin(library, effect));
}

std::unique_ptr<HostedPlugin> HostedPlugin::fromEntry(VstPluginMainProc entry, std::string& error,
                                                      audioMasterCallback host) {
  AEffect* effect = entry ? entry(host) : nullptr;
  if (!effect || effect->magic != kEffectMagic) {
    error = "the plug-in's entry returned no effect";
    return nullptr;
  }
  return std::unique_ptr<HostedPlugin>(new HostedPlugin(nullptr, effect));
}

// The record is taken as it is, with no magic check, so the caller must pass a valid one.
std::unique_ptr<HostedPlugin> HostedPlugin::adopt(AEffect* effect) {
  return std::unique_ptr<HostedPlugin>(new HostedPlugin(nullptr, effect));
}

// effClose runs code inside the library, so unloading has to come after it.
HostedPlugin::~HostedPlugin() {
  close();
  if (library_) closeLibrary(library_);
}

void HostedPlugin::close() {
  const FloatingPointScope keep(keepFloatingPoint_);
  if (effect_) effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
  // Makes a second close(), such as the destructor's after an explicit one, do nothing.
  effect_ = nullptr;
}

VstIntPtr HostedPlugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) const {
  const FloatingPointScope keep(keepFloatingPoint_);
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// The zeroed buffer yields "" if the effect writes nothing, whatever the dispatcher returns.
// Ending the last byte caps the result at 255 characters.
std::string HostedPlugin::text(VstInt32 opcode, VstInt32 index) const {
  char buffer[256] = {};  // larger than any published limit, as hosts do
  dispatch(opcode, index, 0, buffer, 0.0f);
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

void HostedPlugin::setParameter(VstInt32 index, float value) const {
  const FloatingPointScope keep(keepFloatingPoint_);
  effect_->setParameter(effect_, index, value);
}

float HostedPlugin::getParameter(VstInt32 index) const {
  const FloatingPointScope keep(keepFloatingPoint_);
  return effect_->getParameter(effect_, index);
}

void HostedPlugin::process(float** in, float** out, VstInt32 frames) const {
  const FloatingPointScope keep(keepFloatingPoint_);
  effect_->processReplacing(effect_, in, out, frames);
}

// Meant for effects that set effFlagsCanDoubleReplacing; the flag is left for the caller to check.
void HostedPlugin::process(double** in, double** out, VstInt32 frames) const {
  const FloatingPointScope keep(keepFloatingPoint_);
  effect_->processDoubleReplacing(effect_, in, out, frames);
}

}  // namespace vst
