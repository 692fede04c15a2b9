// quatrima-devserver: the development server as a program of its own.
//
//   quatrima-devserver [--port N] [--bind ADDRESS] [--state FILE] [--password USER=PASSWORD]...
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include <glib-unix.h>
#include <glib.h>

#include "devserver/dev_server.h"

namespace {

void usage() {
  std::cerr << "Kullanım: quatrima-devserver [--port N] [--bind ADRES] [--state DOSYA] [--password KULLANICI=ŞİFRE]...\n"
               "  --port      dinlenecek port (varsayılan 8787; 0 boş bir port seçer)\n"
               "  --bind      dinlenecek adres (varsayılan 127.0.0.1)\n"
               "  --state     hesapları ve mesajları saklayan JSON dosyası\n"
               "  --password  hazır bir kullanıcının şifresi (birden çok kez verilebilir)\n";
}

}  // namespace

int main(int argc, char** argv) {
  quatrima::devserver::DevServerOptions options;
  options.port = 8787;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // An option that comes last without its value matches none of the branches and ends in the
    // usage text with exit code 2.
    const bool hasValue = i + 1 < argc;
    if (argument == "--port" && hasValue) {
      const long port = std::strtol(argv[++i], nullptr, 10);
      // The range is tested on the long, before narrowing; 70000 cast to 16 bits would silently
      // become 4464.
      if (port < 0 || port > 65535) {
        usage();
        return 2;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else if (argument == "--bind" && hasValue) {
      options.bindAddress = argv[++i];
    } else if (argument == "--state" && hasValue) {
      options.stateFile = argv[++i];
    } else if (argument == "--password" && hasValue) {
      const std::string pair = argv[++i];
      const std::size_t equals = pair.find('=');
      // The split is at the first '=', so "user=a=b" gives the password "a=b". An empty user name
      // is refused, an empty password is not.
      if (equals == std::string::npos || equals == 0) {
        usage();
        return 2;
      }
      options.passwords[pair.substr(0, equals)] = pair.substr(equals + 1);
    } else {
      usage();
      return argument == "--help" ? 0 : 2;
    }
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The plus turns the lambda into the plain function pointer GLib expects. GLib runs it from the
  // main loop rather than inside the signal handler, so it may call ordinary functions such as
  // g_main_loop_quit().
  const auto stop = +[](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, stop, loop);
  g_unix_signal_add(SIGTERM, stop, loop);
  int status = 0;
  try {
    // The server lives inside the try block, so it is destroyed before the loop is released, and a
    // failure to construct or start it becomes exit code 1.
    quatrima::devserver::DevServer server(options);
    server.start();
    g_main_loop_run(loop);
  } catch (const std::exception& failure) {
    std::cerr << "quatrima-devserver: " << failure.what() << std::endl;
    status = 1;
  }
  g_main_loop_unref(loop);
  return status;
}
