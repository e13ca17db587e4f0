// Starts one program on the X display and reports when its window first paints the screen's
// centre, then the peak memory of its process tree while it settles. With --board=RRGGBB it waits
// instead for the board itself: a square at the centre mostly of that colour, or with --ink some of
// that colour and ink (pixels far from the board colour), so a blank window does not count. With
// --evict-list=FILE it first drops the files named in FILE (one path a line) from the page cache,
// for a cold start without the rights to drop every cache; pages that a running process has mapped
// stay.
// Usage: startup_probe <settle-ms> [--board=RRGGBB [--ink]] [--evict-list=FILE] <program> [args...]
// Prints: paint_ms=<n> peak_rss_kib=<n> processes=<n>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Side of the square sampled at the screen's centre; large enough to tell a fill from the
// root window's pattern.
constexpr int kBlock = 8;
// Side of the square sampled for the board; large enough to meet a stroke on a written note.
constexpr int kBoardBlock = 256;
// A pixel this far from the board colour in some channel is ink (grid lines and dots are far
// fainter; every rail colour is further).
constexpr int kInkDistance = 100;
// Ink pixels the square must hold, so a stray anti-aliased pixel does not count.
constexpr int kInkPixels = 16;
// With ink asked for, this many pixels of exactly the board colour are enough: 5,000 strokes
// leave well under 1% of the square bare, while a blank window or a page still loading has none.
constexpr int kBoardPixelsWithInk = 16;

// Screen polling interval; small against start-up times of hundreds of milliseconds.
constexpr auto kPollInterval = std::chrono::milliseconds(2);
// Memory sampling interval while the program settles.
constexpr auto kRssInterval = std::chrono::milliseconds(100);
// A program that has not painted by then counts as failed; generous, as a loaded machine can take
// tens of seconds to start a browser.
constexpr auto kPaintTimeout = std::chrono::seconds(120);

std::vector<unsigned long> sample(Display* d, Window root, int x, int y) {
  std::vector<unsigned long> px;
  XImage* img = XGetImage(d, root, x, y, kBlock, kBlock, AllPlanes, ZPixmap);
  if (img == nullptr) return px;
  for (int j = 0; j < kBlock; ++j) {
    for (int i = 0; i < kBlock; ++i) px.push_back(XGetPixel(img, i, j));
  }
  XDestroyImage(img);
  return px;
}

bool uniform(const std::vector<unsigned long>& px) {
  for (auto p : px) {
    if (p != px.front()) return false;
  }
  return !px.empty();
}

// Every process whose ancestry reaches `top`, `top` included.
std::vector<int> tree(int top) {
  std::map<int, int> parent;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      char state;
      int ppid;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    closedir(proc);
  }
  std::vector<int> out;
  for (const auto& [pid, ppid] : parent) {
    for (int p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == top) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

int channel(unsigned long p, int shift) { return static_cast<int>((p >> shift) & 0xff); }

// The board is visible: most of the square has its colour and, if asked, enough of it is ink.
bool board_visible(Display* d, Window root, int cx, int cy, unsigned long board, bool ink) {
  XImage* img = XGetImage(d, root, cx - kBoardBlock / 2, cy - kBoardBlock / 2, kBoardBlock,
                          kBoardBlock, AllPlanes, ZPixmap);
  if (img == nullptr) return false;
  int same = 0;
  int inked = 0;
  for (int j = 0; j < kBoardBlock; ++j) {
    for (int i = 0; i < kBoardBlock; ++i) {
      const unsigned long p = XGetPixel(img, i, j) & 0xffffff;
      if (p == board) {
        ++same;
        continue;
      }
      for (int shift : {0, 8, 16}) {
        if (std::abs(channel(p, shift) - channel(board, shift)) > kInkDistance) {
          ++inked;
          break;
        }
      }
    }
  }
  XDestroyImage(img);
  const int total = kBoardBlock * kBoardBlock;
  if (!ink) return same * 2 > total;
  return same >= kBoardPixelsWithInk && inked >= kInkPixels;
}

// Drops the clean cached pages of every file named in `list`; gives the files dropped.
int evict(const std::string& list) {
  std::ifstream in(list);
  int n = 0;
  for (std::string path; std::getline(in, path);) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    fdatasync(fd);
    if (posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0) ++n;
    close(fd);
  }
  return n;
}

long rss_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s <settle-ms> [--board=RRGGBB [--ink]] [--evict-list=FILE] <program> "
                 "[args...]\n",
                 argv[0]);
    return 2;
  }
  const auto settle = std::chrono::milliseconds(std::atol(argv[1]));
  int first = 2;
  long board = -1;
  bool ink = false;
  for (; first < argc && std::string(argv[first]).rfind("--", 0) == 0; ++first) {
    const std::string flag = argv[first];
    if (flag.rfind("--board=", 0) == 0) board = std::strtol(flag.c_str() + 8, nullptr, 16);
    if (flag == "--ink") ink = true;
    if (flag.rfind("--evict-list=", 0) == 0) evict(flag.substr(13));
  }
  if (first >= argc) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(d);
  const int x = DisplayWidth(d, DefaultScreen(d)) / 2;
  const int y = DisplayHeight(d, DefaultScreen(d)) / 2;
  const auto before = sample(d, root, x, y);

  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execvp(argv[first], argv + first);
    _exit(127);
  }
  long paint_ms = -1;
  while (std::chrono::steady_clock::now() - t0 < kPaintTimeout) {
    const auto now = sample(d, root, x, y);
    const bool painted = board >= 0
                             ? board_visible(d, root, x, y, static_cast<unsigned long>(board), ink)
                             : now != before && uniform(now);
    if (painted) {
      paint_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - t0)
                     .count();
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }

  long peak = 0;
  std::set<int> seen;
  const auto settle_end = std::chrono::steady_clock::now() + settle;
  while (paint_ms >= 0 && std::chrono::steady_clock::now() < settle_end) {
    long sum = 0;
    for (int p : tree(pid)) {
      sum += rss_kib(p);
      seen.insert(p);
    }
    peak = std::max(peak, sum);
    std::this_thread::sleep_for(kRssInterval);
  }

  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // Wait for the screen to clear so the next run starts from the same picture.
  for (int i = 0; i < 1500 && sample(d, root, x, y) != before; ++i) {
    std::this_thread::sleep_for(kPollInterval);
  }
  XCloseDisplay(d);
  std::printf("paint_ms=%ld peak_rss_kib=%ld processes=%zu\n", paint_ms, peak, seen.size());
  return paint_ms >= 0 ? 0 : 1;
}
