#include "render_pace.hpp"

#include <fcntl.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "inkora/shell/files.hpp"

namespace inkora::shell {

namespace {

// Tests only, and only under --automation: the renderer's name as if the probe had found it, so a
// machine without a GPU can run the measuring path.
constexpr const char* kAutomationRendererEnv = "INKORA_AUTOMATION_GL_RENDERER";

std::string webkit_version() {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

void write_pace(const std::filesystem::path& file, const RenderPace& pace) {
  // A kept pace is a cache: a failed write only means measuring again at the next start. As for
  // every file in the data folder: only in a folder of this user's, and the temporary file made
  // afresh without following links, so a link planted at its name leads the write nowhere.
  const std::filesystem::path folder = file.parent_path();
  if (!create_private_dirs(folder) || !check_own_folder(folder)) return;
  const std::filesystem::path part = file.string() + ".part";
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) return;
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = render_pace_text(pace);
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t w = ::write(fd, rest.data(), rest.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(w));
  }
  if (::close(fd) != 0 || !rest.empty()) {
    ::unlink(part.c_str());
    return;
  }
  if (::rename(part.c_str(), file.c_str()) != 0) ::unlink(part.c_str());
}

}  // namespace

void PaceProbe::start(GdkDisplay* display) {
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    renderer_.start(gdk_display_get_name(display));
  }
}

bool PaceProbe::choose(const std::optional<std::filesystem::path>& folder, bool automation) {
  std::optional<std::string> renderer = renderer_.take();
  if (const char* named = std::getenv(kAutomationRendererEnv); automation && named != nullptr) {
    renderer = std::string(named);
  }
  std::string text;
  if (folder) {
    file_ = *folder / kRenderProbeFile;
    std::ifstream in(*file_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  const RenderChoice choice =
      choose_acceleration(parse_render_pace(text), webkit_version(), renderer);
  pace_ = choice.pace;
  accelerate_ = choice.accelerate;
  measure_ = choice.measure && file_.has_value();
  // The choice is kept at once, so the file tells which renderer and mode this machine runs.
  if (file_ && render_pace_text(pace_) != text) write_pace(*file_, pace_);
  return accelerate_;
}

void PaceProbe::watch(GtkWidget* window) {
  if (!measure_ || handler_ != 0) return;
  clock_ = gtk_widget_get_frame_clock(window);
  if (clock_ == nullptr) return;
  g_object_ref(clock_);
  handler_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(on_after_paint), this);
}

void PaceProbe::on_after_paint(GdkFrameClock*, gpointer self) {
  auto* p = static_cast<PaceProbe*>(self);
  const gint64 now = g_get_monotonic_time();
  const gint64 last = p->last_us_;
  p->last_us_ = now;
  if (last == 0) return;
  const double ms = static_cast<double>(now - last) / 1000.0;
  if (ms > kProbeBusyGapMs) return;
  p->intervals_ms_.push_back(ms);
  ++p->busy_;
  if (p->busy_ >= kProbeIntervals || p->busy_ - p->kept_at_ >= kProbeKeepEvery) p->measured();
}

void PaceProbe::measured() {
  const std::optional<double> median = busy_median_ms(intervals_ms_);
  kept_at_ = busy_;
  if (median && file_) {
    (accelerate_ ? pace_.on_ms : pace_.off_ms) = *median;
    write_pace(*file_, pace_);
  }
  // The other mode is measured at the next start: turning acceleration over in a running window
  // leaves WebKitGTK showing a frozen picture while the page goes on.
  if (!median || !file_ || busy_ >= kProbeIntervals) {
    intervals_ms_.clear();
    stop();
  }
}

void PaceProbe::stop() {
  measure_ = false;
  if (handler_ != 0) g_signal_handler_disconnect(clock_, handler_);
  if (clock_ != nullptr) g_object_unref(clock_);
  handler_ = 0;
  clock_ = nullptr;
}

}  // namespace inkora::shell
