/*
 * Runs the launcher's GTK window with one WebKit view showing the compiled-in page, and carries
 * calls between the page's script and the launcher. Page calls arrive as JSON strings on the
 * "emberwake" script-message channel, are routed by route_page_call to a window operation, a
 * launcher command or a refusal, and are answered through a PendingReply that may be settled from
 * any thread but touches WebKit only on the UI thread. Events go the other way through emit, which
 * posts to the UI thread and runs a script only for names the page listens to. Navigation is held
 * to the page's own origin and new windows are refused.
 */
#include "shell/gtk/gtk_shell.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "app/command_list.h"
#include "core/dispatcher.h"
#include "shell/gtk/folder_picker.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/ui_thread.h"

namespace ew {
namespace {

constexpr const char* kChannel = "emberwake";

template <class Json>
std::string json_text(const Json& value) {
  // Compact JSON with non-ASCII text kept as it is; invalid UTF-8 is replaced instead of throwing,
  // so dumping never fails on a bad string.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One page call waiting for its answer. Settled at most once, from any thread; the WebKit
// objects it holds are only touched, and let go, on the UI thread.
class PendingReply {
 public:
  // Takes its own references to the script context and the reply, so both outlive the signal
  // handler that received them.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : target_(std::make_shared<const Target>(Target{GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(js))),
                                                      ReplyPtr(webkit_script_message_reply_ref(reply))})) {}
  ~PendingReply() {
    // An unsettled call's objects are let go on the UI thread too.
    if (auto target = target_.exchange(nullptr)) run_on_ui_thread([target = std::move(target)] {});
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void settle(bool ok, const nlohmann::json& value) { settle_text(ok, json_text(value)); }

  // Takes the value's JSON text as it is, so a large answer is never copied into another tree.
  void settle_text(bool ok, const std::string& value_text) {
    // The exchange makes settling happen once: a second settle, or the destructor after a settle,
    // finds null and does nothing.
    auto target = target_.exchange(nullptr);
    if (target == nullptr) return;
    // The answer goes back as one JS string holding {"ok":...,"value":...}; the value text is
    // spliced in without parsing.
    std::string text = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
    text.append(value_text).append("}");
    run_on_ui_thread([target = std::move(target), text = std::move(text)] {
      const GObjectPtr<JSCValue> answer(jsc_value_new_string(target->js.get(), text.c_str()));
      webkit_script_message_reply_return_value(target->reply.get(), answer.get());
    });
  }

 private:
  using ReplyPtr = GObjectPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
  struct Target {
    GObjectPtr<JSCContext> js;
    ReplyPtr reply;
  };
  std::atomic<std::shared_ptr<const Target>> target_;
};

std::string display_description() {
  // WAYLAND_DISPLAY is tried first, so when both are set the message names the Wayland display.
  for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return std::string("cannot open the display ") + value;
  }
  return "cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set";
}

void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
using ObjectList = GObjectPtr<GList, free_object_list>;

ObjectList icon_pixbufs(const std::vector<WindowIcon>& icons) {
  ObjectList list;
  for (const auto& icon : icons) {
    const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    // Without a PNG loader no later icon can be read either, so the loop stops with the pixbufs
    // gathered so far.
    if (loader == nullptr) break;
    const bool read = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(icon.png.data()),
                                              icon.png.size(), nullptr) != FALSE &&
                      gdk_pixbuf_loader_close(loader.get(), nullptr) != FALSE;
    // An icon that fails to decode is skipped; the list takes its own reference because the pixbuf
    // belongs to the loader and goes with it.
    if (GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr) {
      // Released and reset because g_list_append may return a new head, as the first append to an
      // empty list does.
      list.reset(g_list_append(list.release(), g_object_ref(pixbuf)));
    }
  }
  return list;
}

}  // namespace

Result<std::unique_ptr<GtkShell>, std::string> GtkShell::build(AppContext context) {
  g_set_prgname(std::string(context.identity.identifier).c_str());
  g_set_application_name(std::string(context.identity.product_name).c_str());
  // No command-line argument reaches GTK: the launcher takes none.
  if (gtk_init_check(nullptr, nullptr) == FALSE) return fail(display_description());
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(context)));
}

void GtkShell::run() {
  create_window();
  // The state is set once the window exists and before the main loop starts; page calls, which use
  // state_ for commands, arrive only from within gtk_main.
  state_ = setup_state(*this);
  gtk_main();
  // Reached when the main loop returns; the process then ends with code 0.
  end_process(0);
}

void GtkShell::create_window() {
  const auto& settings = app_.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(settings.title).c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  GdkGeometry hints{};
  hints.min_width = settings.min_width;
  hints.min_height = settings.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, static_cast<gboolean>(settings.resizable));
  gtk_window_set_decorated(window_, static_cast<gboolean>(settings.decorated));
  if (settings.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // An empty list, with no icons or none decoded, sets no icon list at all.
  if (const ObjectList icons = icon_pixbufs(app_.icons)) gtk_window_set_icon_list(window_, icons.get());
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), nullptr);

  const GObjectPtr<WebKitWebContext> web_context(webkit_web_context_new());
  register_page_scheme(web_context.get(), app_);

  const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The bridge script is injected only into top-level documents whose address is the page origin
  // followed by a path.
  const std::string own_pages = app_.page_origin + "/*";
  const gchar* const allowed[] = {own_pages.c_str(), nullptr};
  const std::string bridge(app_.bridge_script);
  const GObjectPtr<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());
  // The signal detail names the channel, so only "emberwake" messages reach on_message;
  // registering with reply gives each message a reply object.
  g_signal_connect(content.get(), (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kChannel, nullptr);

  // The new view's reference is floating: the window takes it over when it holds the view.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                       "user-content-manager", content.get(), nullptr));
  WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  // The page is one still picture under flat panels: painting it without GL compositing looks
  // the same and spares the web process its layer and GL memory.
  webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Every navigation is judged by on_decide_policy, new views are refused, presses are recorded
  // for dragging, and committed loads clear the listeners.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Loads the start page under the page origin; the scheme registered on the web context above
  // serves it.
  webkit_web_view_load_uri(view_, (app_.page_origin + "/" + std::string(settings.start_page)).c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer self) {
  static_cast<GtkShell*>(self)->handle_call(message, reply);
  // TRUE: the message is answered through PendingReply, now or later.
  return TRUE;
}

void GtkShell::handle_call(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Shared, because a command's answer may come after this function returns; the callback below
  // keeps it alive until then.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  nlohmann::json call;
  if (jsc_value_is_string(message) != FALSE) {
    const GObjectPtr<gchar, g_free> text(jsc_value_to_string(message));
    // Parsing without exceptions: bad JSON gives a discarded value, which is no object and is
    // refused below, as is a message that is not a string.
    call = nlohmann::json::parse(text.get(), nullptr, false);
  }
  if (!call.is_object() || !call.contains("call") || !call["call"].is_string()) {
    pending->settle(false, "a call needs a name");
    return;
  }
  const std::string name = call["call"].get<std::string>();
  const nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json::object();
  const char* uri = webkit_web_view_get_uri(view_);
  // The route is judged by the address the view shows now, not by where the message was sent from.
  const auto route = route_page_call({app_.window.label, uri != nullptr ? uri : ""}, app_.page_origin, name);
  switch (route.kind) {
    case CallRoute::Kind::refused: pending->settle(false, route.refusal); return;
    case CallRoute::Kind::operation: {
      bool ok = true;
      const auto value = run_operation(route.operation, args, ok);
      pending->settle(ok, value);
      return;
    }
    case CallRoute::Kind::command:
      // A false return means no command of that name; otherwise the answer arrives later through
      // the callback.
      if (!dispatch_command(command_list(), state_->context, name, args, [pending](const Answer& answer) {
            pending->settle_text(answer.resolved, answer.page_text());
          })) {
        pending->settle(false, "unknown command " + name);
      }
      return;
  }
}

nlohmann::json GtkShell::run_operation(ShellOperation operation, const nlohmann::json& args, bool& ok) {
  switch (operation) {
    case ShellOperation::minimize: gtk_window_iconify(window_); return nullptr;
    case ShellOperation::close: gtk_window_close(window_); return nullptr;
    case ShellOperation::start_dragging:
      // Uses the last button press on_button_press recorded as the drag's button, position and
      // time.
      gtk_window_begin_move_drag(window_, last_press_.button, last_press_.x_root, last_press_.y_root,
                                 last_press_.time);
      return nullptr;
    case ShellOperation::toggle_maximize:
      if (gtk_window_is_maximized(window_) != FALSE) {
        gtk_window_unmaximize(window_);
      } else {
        gtk_window_maximize(window_);
      }
      return nullptr;
    case ShellOperation::listen:
      if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) break;
      // Each listen takes a fresh id, even for an event already listened to; the id is returned
      // for a later unlisten.
      listeners_[next_listener_] = args["event"].get<std::string>();
      return next_listener_++;
    case ShellOperation::unlisten:
      if (!args.is_object() || !args.contains("id") || !args["id"].is_number_integer()) break;
      // An unknown id is ignored: erasing it changes nothing and the call still succeeds.
      listeners_.erase(args["id"].get<std::int64_t>());
      return nullptr;
  }
  // Reached only through the breaks above, for listen or unlisten with bad arguments.
  ok = false;
  return "invalid arguments of " + std::string(operation_name(operation));
}

void GtkShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // Callable from any thread: the payload becomes text here, while listeners_ and the view are
  // touched only on the UI thread.
  run_on_ui_thread(
      [this, name = std::string(event), text = json_text(payload)] { deliver_event(name, text); });
}

void GtkShell::deliver_event(const std::string& event, const std::string& payload_json) {
  bool listened = false;
  // One listener of the name is enough; the event is sent once however many ids listen to it.
  for (const auto& [id, name] : listeners_) listened = listened || name == event;
  if (!listened) return;
  const std::string script =
      "window.emberwake._event(" + json_text(nlohmann::json(event)) + "," + payload_json + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::request_exit(int code) {
  // Ends the process from the UI thread, whatever thread asked.
  run_on_ui_thread([code] { end_process(code); });
}

std::optional<std::string> GtkShell::pick_folder() {
  // Waiting here on the UI thread would stop the loop that runs the picker.
  if (g_main_context_is_owner(g_main_context_default()) != FALSE) return std::nullopt;
  return pick_folder_and_wait();
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  // Responses are left to WebKit's default handling; only navigations and new-window requests are
  // judged.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  const auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::new_window
                                                                          : NavigationKind::in_window;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (may_navigate(kind, uri != nullptr ? uri : "", static_cast<GtkShell*>(self)->app_.page_origin)) {
    return FALSE;
  }
  // Any other address is refused: the decision is ignored and TRUE stops the default handling.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning no view means no new window is ever opened.
GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean GtkShell::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& press = static_cast<GtkShell*>(self)->last_press_;
  press = {static_cast<int>(event->button), static_cast<int>(event->x_root), static_cast<int>(event->y_root),
           event->time};
  // FALSE lets the press go on to the page.
  return FALSE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document starts without listeners.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShell*>(self)->listeners_.clear();
}

// Destroying the window, the close operation included, ends the whole process with code 0.
void GtkShell::on_destroy(GtkWidget*, gpointer) { end_process(0); }

}  // namespace ew
