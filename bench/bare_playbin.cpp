// The least a radio player on GStreamer does: one playbin that plays a stream when told and
// stops when told, as a dedicated player keeps it between stations. tools/bench-desktop
// times its sound beside the program's, on the same sink, from the same stream.
//
//   bare_playbin URI     reads commands from standard input, one a line:
//                        "play" plays URI from its start, "stop" stops it

#include <gst/gst.h>

#include <cstdio>
#include <cstring>

namespace {

GstElement* playbin = nullptr;
const char* uri = nullptr;

gboolean OnCommand(GIOChannel* input, GIOCondition, gpointer loop) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  if (g_str_has_prefix(line, "play")) {
    // A stopped playbin is set to NULL, as a player does, so that each play starts afresh.
    g_object_set(playbin, "uri", uri, nullptr);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
  } else if (g_str_has_prefix(line, "stop")) {
    gst_element_set_state(playbin, GST_STATE_NULL);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_playbin URI\n");
    return 2;
  }
  uri = argv[1];
  playbin = gst_element_factory_make("playbin", nullptr);
  if (!playbin) {
    std::fprintf(stderr, "bare_playbin: no playbin element\n");
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &OnCommand, loop);
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(loop);
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
  g_io_channel_unref(input);
  g_main_loop_unref(loop);
  return 0;
}
