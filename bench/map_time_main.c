/* map-time PROGRAM [ARGS...]: starts PROGRAM on the X display $DISPLAY and prints the
 * milliseconds from just before its start to the map of its first top-level window (the
 * first MapNotify on the root window of a window that is not override-redirect), then ends
 * it. The events come to this client as the server maps the window: nothing is polled.
 * A second figure follows: the CPU milliseconds the program's main thread had run by then
 * (from /proc/PID/task/PID/schedstat; -1 where that cannot be read), which other load on the
 * machine stretches less than the time.
 * Exit 1 when the program ends, or 20 s pass, before a window is mapped. */
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

/* The CPU milliseconds thread `pid` of process `pid` (its main thread) has run, or -1. */
static double MainThreadCpuMs(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", (int)pid, (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  unsigned long long ns = 0;
  const int got = fscanf(f, "%llu", &ns);
  fclose(f);
  return got == 1 ? (double)ns * 1e-6 : -1;
}

static double NowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec * 1e-6;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: map-time PROGRAM [ARGS...]\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "map-time: cannot open the display\n");
    return 2;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_void_cookie_t cookie =
      xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_generic_error_t* error = xcb_request_check(c, cookie);
  if (error) {
    fprintf(stderr, "map-time: cannot watch the root window\n");
    return 2;
  }
  const double start = NowMs();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }
  struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
  double mapped = -1;
  double cpu = -1;
  while (mapped < 0 && NowMs() - start < 20000) {
    xcb_generic_event_t* event;
    while ((event = xcb_poll_for_event(c)) != NULL) {
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        const xcb_map_notify_event_t* map = (const xcb_map_notify_event_t*)event;
        if (!map->override_redirect && mapped < 0) {
          mapped = NowMs();
          cpu = MainThreadCpuMs(child);
        }
      }
      free(event);
    }
    if (mapped >= 0) break;
    int status;
    if (waitpid(child, &status, WNOHANG) == child) {
      fprintf(stderr, "map-time: %s ended before a window was mapped\n", argv[1]);
      return 1;
    }
    if (xcb_connection_has_error(c)) return 2;
    poll(&pfd, 1, 50);
  }
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);
  xcb_disconnect(c);
  if (mapped < 0) {
    fprintf(stderr, "map-time: no window within 20 s\n");
    return 1;
  }
  printf("%.1f %.1f\n", mapped - start, cpu);
  return 0;
}
