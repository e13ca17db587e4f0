// The GTK side of the pointer trail: button, motion and touch events of the web view, read
// before WebKit takes them (the handlers let every event go on to it).
#include "pointer_hook.hpp"

namespace inkora::shell {
namespace {

// The primary button (a pen's tip reports the same).
constexpr guint kPrimaryButton = 1;

struct Follower {
  PointerTrail* trail = nullptr;
  GdkEventSequence* finger = nullptr;  // the touch followed, if any
};

PointerSource source_of(const GdkEvent* e) {
  GdkDevice* device = gdk_event_get_source_device(e);
  switch (device != nullptr ? gdk_device_get_source(device) : GDK_SOURCE_MOUSE) {
    case GDK_SOURCE_PEN:
    case GDK_SOURCE_ERASER:
      return PointerSource::pen;
    case GDK_SOURCE_TOUCHSCREEN:
      return PointerSource::touch;
    default:
      return PointerSource::mouse;
  }
}

// GDK merges queued motion into its newest by default; the trail needs every position of a press
// it follows, and nothing else does (a pan's drag keeps GDK's merging).
void merge_motion(GtkWidget* view, bool merge) {
  GdkWindow* w = gtk_widget_get_window(view);
  if (w == nullptr) return;
  gdk_window_set_event_compression(w, merge ? TRUE : FALSE);
  gdk_window_set_event_compression(gdk_window_get_toplevel(w), merge ? TRUE : FALSE);
}

TrailSample sample_of(const GdkEvent* e) {
  TrailSample s;
  gdk_event_get_coords(e, &s.x, &s.y);
  s.time = gdk_event_get_time(e);
  double pressure = 0;
  if (gdk_event_get_axis(e, GDK_AXIS_PRESSURE, &pressure) == TRUE) s.pressure = pressure;
  return s;
}

gboolean on_button(GtkWidget* view, GdkEventButton* e, gpointer data) {
  auto* f = static_cast<Follower*>(data);
  auto* ev = reinterpret_cast<GdkEvent*>(e);
  // A finger's emulated button is the touch's own, followed as a touch.
  if (e->button != kPrimaryButton || gdk_event_get_pointer_emulated(ev) == TRUE) return FALSE;
  if (e->type == GDK_BUTTON_PRESS) {
    f->trail->press(source_of(ev), sample_of(ev));
    merge_motion(view, false);
  }
  if (e->type == GDK_BUTTON_RELEASE) {
    f->trail->release(source_of(ev));
    merge_motion(view, f->finger == nullptr);
  }
  return FALSE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  auto* f = static_cast<Follower*>(data);
  auto* ev = reinterpret_cast<GdkEvent*>(e);
  if ((e->state & GDK_BUTTON1_MASK) == 0 || gdk_event_get_pointer_emulated(ev) == TRUE) {
    return FALSE;
  }
  f->trail->move(source_of(ev), sample_of(ev));
  return FALSE;
}

gboolean on_touch(GtkWidget* view, GdkEventTouch* e, gpointer data) {
  auto* f = static_cast<Follower*>(data);
  auto* ev = reinterpret_cast<GdkEvent*>(e);
  if (e->type == GDK_TOUCH_BEGIN && f->finger == nullptr) {
    f->finger = e->sequence;
    f->trail->press(PointerSource::touch, sample_of(ev));
    merge_motion(view, false);
  } else if (e->sequence != f->finger || f->finger == nullptr) {
    return FALSE;
  } else if (e->type == GDK_TOUCH_UPDATE) {
    f->trail->move(PointerSource::touch, sample_of(ev));
  } else if (e->type == GDK_TOUCH_END || e->type == GDK_TOUCH_CANCEL) {
    f->trail->release(PointerSource::touch);
    f->finger = nullptr;
    merge_motion(view, true);
  }
  return FALSE;
}

}  // namespace

void follow_pointer(GtkWidget* view, PointerTrail& trail) {
  auto* f = new Follower{&trail, nullptr};
  g_object_set_data_full(G_OBJECT(view), "inkora-pointer-follower", f,
                         [](gpointer p) { delete static_cast<Follower*>(p); });
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), f);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), f);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), f);
  g_signal_connect(view, "touch-event", G_CALLBACK(on_touch), f);
}

}  // namespace inkora::shell
