#include "gl_renderer.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <xcb/xcb.h>

#include <chrono>
#include <string_view>
#include <thread>

namespace inkora::shell {

namespace {

// Not in every EGL header yet: EGL_EXT_platform_xcb's names.
#ifndef EGL_PLATFORM_XCB_EXT
constexpr EGLenum EGL_PLATFORM_XCB_EXT = 0x31DC;
constexpr EGLint EGL_PLATFORM_XCB_SCREEN_EXT = 0x31DE;
#endif

bool has_word(const char* list, std::string_view word) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const std::size_t sp = rest.find(' ');
    if (rest.substr(0, sp) == word) return true;
    if (sp == std::string_view::npos) break;
    rest.remove_prefix(sp + 1);
  }
  return false;
}

std::optional<std::string> renderer_of(EGLDisplay display) {
  EGLint major = 0;
  EGLint minor = 0;
  if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
    return std::nullopt;
  }
  std::optional<std::string> name;
  // A context without a surface or a config, as the web process's own compositor makes; GLES 2
  // is what every driver WebKit can use offers.
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (has_word(extensions, "EGL_KHR_surfaceless_context") &&
      has_word(extensions, "EGL_KHR_no_config_context") && eglBindAPI(EGL_OPENGL_ES_API)) {
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
        if (const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER)); r) name = r;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  eglReleaseThread();
  eglTerminate(display);
  return name;
}

// XCB rather than Xlib: a connection of its own, on its own thread, shares nothing with GDK's.
std::optional<std::string> probe(const std::string& display_name) {
  if (!has_word(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_platform_xcb")) {
    return std::nullopt;
  }
  int screen = 0;
  xcb_connection_t* connection =
      xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return std::nullopt;
  }
  const EGLint attributes[] = {EGL_PLATFORM_XCB_SCREEN_EXT, screen, EGL_NONE};
  std::optional<std::string> name =
      renderer_of(eglGetPlatformDisplayEXT(EGL_PLATFORM_XCB_EXT, connection, attributes));
  xcb_disconnect(connection);
  return name;
}

}  // namespace

void GlRendererProbe::start(const char* display) {
  if (state_) return;
  state_ = std::make_shared<State>();
  const std::string name = display != nullptr ? display : "";
  // Detached: the state it writes is shared, so a wait that gave up leaves nothing dangling.
  std::thread([state = state_, name] {
    std::optional<std::string> found = probe(name);
    std::lock_guard lock(state->mutex);
    state->name = std::move(found);
    state->finished = true;
    state->done.notify_all();
  }).detach();
}

std::optional<std::string> GlRendererProbe::take() {
  if (!state_) return std::nullopt;
  std::unique_lock lock(state_->mutex);
  if (!state_->done.wait_for(lock, std::chrono::milliseconds(kRendererWaitMs),
                             [this] { return state_->finished; })) {
    return std::nullopt;
  }
  return state_->name;
}

}  // namespace inkora::shell
