// Writes what the X server shows in a rectangle of the root window as raw RGB bytes (row by row,
// three bytes a pixel) to stdout: the composited picture, CSS transforms and all, which the
// window tests and benchmarks compare with the picture the board settles to.
//   screen_grab X Y W H [STEP]
// With STEP, every STEP-th pixel of every STEP-th row: a lighter picture for long series of grabs.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: screen_grab X Y W H [STEP]\n");
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const int w = std::atoi(argv[3]);
  const int h = std::atoi(argv[4]);
  const int step = argc == 6 ? std::atoi(argv[5]) : 1;
  if (w <= 0 || h <= 0 || step <= 0) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "screen_grab: no X display\n");
    return 1;
  }
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) {
    std::fprintf(stderr, "screen_grab: the rectangle is not on the screen\n");
    XCloseDisplay(display);
    return 1;
  }
  const size_t cols = static_cast<size_t>((w + step - 1) / step);
  const size_t rows = static_cast<size_t>((h + step - 1) / step);
  std::vector<unsigned char> rgb(cols * rows * 3);
  size_t at = 0;
  for (int row = 0; row < h; row += step) {
    for (int col = 0; col < w; col += step) {
      const unsigned long p = XGetPixel(image, col, row);
      rgb[at++] = static_cast<unsigned char>((p & image->red_mask) >> 16);
      rgb[at++] = static_cast<unsigned char>((p & image->green_mask) >> 8);
      rgb[at++] = static_cast<unsigned char>(p & image->blue_mask);
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return std::fwrite(rgb.data(), 1, rgb.size(), stdout) == rgb.size() ? 0 : 1;
}
