// A small window that drags a link to a web server of its own, the way a player drags a link out
// of a browser. After the drop it prints whether a window took the drop ("drop accepted" or
// "drop refused") and whether anything then connected to the link's server within five seconds
// ("connection made" or "connection none").
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string g_address;
int g_listener = -1;
bool g_refused = false;

void on_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  if (info == 0) {
    const std::string list = g_address + "\r\n";
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(list.data()), static_cast<gint>(list.size()));
  } else {
    gtk_selection_data_set_text(data, g_address.c_str(), -1);
  }
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
  g_refused = true;
  return TRUE;
}

void on_end(GtkWidget*, GdkDragContext*, gpointer) {
  std::printf("drop %s\n", g_refused ? "refused" : "accepted");
  pollfd waiting{g_listener, POLLIN, 0};
  std::printf("connection %s\n", ::poll(&waiting, 1, 5000) == 1 ? "made" : "none");
  std::fflush(stdout);
  gtk_main_quit();
}

int listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

int main() {
  if (gtk_init_check(nullptr, nullptr) == FALSE) return 2;
  int port = 0;
  g_listener = listen_on_loopback(port);
  if (g_listener < 0) return 2;
  g_address = "https://127.0.0.1:" + std::to_string(port) + "/";

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "link drag");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 60);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new(g_address.c_str()));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0},
                              {const_cast<gchar*>("text/plain"), 0, 1}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 2,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), nullptr);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
