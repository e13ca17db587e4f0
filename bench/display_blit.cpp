// The display's own cost of showing a frame: a window-sized image put into a window on this
// display (as plain XPutImage and through shared memory), and a window-sized copy from a pixmap
// (what a double-buffered toolkit adds), each waited for with XSync. Prints ms per frame.
// Usage: display_blit [width height]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Frames per figure; the first few warm the server's caches and are not counted.
constexpr int kFrames = 60;
constexpr int kWarm = 5;

template <class F>
double per_frame(Display* d, F&& put) {
  for (int i = 0; i < kWarm; ++i) put(i), XSync(d, False);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) put(i), XSync(d, False);
  const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - t0;
  return ms.count() / kFrames;
}

void paint(char* data, std::size_t bytes, int frame) {
  std::memset(data, frame * 37 & 0xff, bytes);  // every pixel changes, as in a full repaint
}

}  // namespace

int main(int argc, char** argv) {
  const int w = argc > 2 ? std::atoi(argv[1]) : 1920;
  const int h = argc > 2 ? std::atoi(argv[2]) : 1061;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fputs("no display\n", stderr);
    return 1;
  }
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  const int depth = DefaultDepth(d, screen);
  Window win = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, w, h, 0, 0, 0);
  XMapWindow(d, win);
  XSync(d, False);
  GC gc = XCreateGC(d, win, 0, nullptr);
  const std::size_t bytes = std::size_t(w) * h * 4;

  std::vector<char> pixels(bytes);
  XImage* plain = XCreateImage(d, visual, depth, ZPixmap, 0, pixels.data(), w, h, 32, 0);
  const double put = per_frame(d, [&](int i) {
    paint(pixels.data(), bytes, i);
    XPutImage(d, win, gc, plain, 0, 0, 0, 0, w, h);
  });

  double shm_put = -1;
  if (XShmQueryExtension(d)) {
    XShmSegmentInfo info{};
    XImage* shared = XShmCreateImage(d, visual, depth, ZPixmap, nullptr, &info, w, h);
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    info.shmaddr = shared->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(d, &info);
    XSync(d, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    shm_put = per_frame(d, [&](int i) {
      paint(shared->data, bytes, i);
      XShmPutImage(d, win, gc, shared, 0, 0, 0, 0, w, h, False);
    });
    XShmDetach(d, &info);
    shmdt(info.shmaddr);
  }

  Pixmap back = XCreatePixmap(d, win, w, h, depth);
  const double copy = per_frame(d, [&](int i) {
    XSetForeground(d, gc, (unsigned long)(i * 0x010203));
    XFillRectangle(d, back, gc, 0, 0, w, h);
    XCopyArea(d, back, win, gc, 0, 0, w, h, 0, 0);
  });

  std::printf(
      "display blit %d × %d: XPutImage %.2f ms, XShmPutImage %.2f ms, "
      "pixmap fill + copy to the window %.2f ms per frame\n",
      w, h, put, shm_put, copy);
  plain->data = nullptr;
  XDestroyImage(plain);
  XCloseDisplay(d);
  return 0;
}
