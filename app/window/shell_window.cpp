/*
 * Builds a GTK window around a WebKit view, ties the view to a script bridge and loads the packed
 * page over its own scheme. Signals from GTK and WebKit arrive in the free functions, which are
 * either stateless policy (navigation, permissions, menus) or get the ShellWindow as their data
 * pointer and call back into it. The page steers the window through the bridge, which calls act()
 * and delivers the control rectangles that edgeUnder() passes on. Closing goes through the destroy
 * signal into handleDestroyed(), after which both widget pointers are null.
 */
#include "window/shell_window.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "context/asset_decoder.h"
#include "context/asset_path.h"
#include "window/asset_scheme.h"
#include "window/gl_renderer.h"
#include "window/resize_edges.h"
#include "window/window_sizing.h"

namespace zp::window {
namespace {

// The switch has no default, so a compiler can warn when an enumerator is added without a case;
// the return after it only serves values outside the enumeration.
GdkWindowEdge gdkEdge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::kNorthWest:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::kNorth:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::kNorthEast:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::kWest:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::kEast:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::kSouthWest:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::kSouth:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::kSouthEast:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// These are the CSS cursor names that gdk_cursor_new_from_name() understands. Each must match the
// direction gdkEdge() gives for the same edge, or the pointer promises a different resize than the
// press starts.
const char* cursorName(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::kNorthWest:
      return "nw-resize";
    case ResizeEdge::kNorth:
      return "n-resize";
    case ResizeEdge::kNorthEast:
      return "ne-resize";
    case ResizeEdge::kWest:
      return "w-resize";
    case ResizeEdge::kEast:
      return "e-resize";
    case ResizeEdge::kSouthWest:
      return "sw-resize";
    case ResizeEdge::kSouth:
      return "s-resize";
    case ResizeEdge::kSouthEast:
      return "se-resize";
  }
  return "default";
}

// The GdkWindow exists only once the widget is realized; before that the answer is false.
bool isMaximized(GtkWindow* window) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  return gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_MAXIMIZED);
}

// Runs before the web view's own handler, so TRUE keeps a press on the border from the page and
// FALSE lets the page have it. The time is noted for every press, including those passed on.
gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* shell = static_cast<ShellWindow*>(data);
  shell->notePress(event->time);
  // GDK reports a double click as an extra event type after the plain presses; only the plain
  // primary press may start a resize.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const auto edge = shell->edgeUnder(event->x_root, event->y_root);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(shell->gtkWindow(), gdkEdge(*edge), static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

gboolean onMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* shell = static_cast<ShellWindow*>(data);
  const auto edge = shell->edgeUnder(event->x_root, event->y_root);
  if (!edge) return FALSE;  // the page sets its own cursor
  // The name lookup can yield null; setting a null cursor makes the GDK window use its parent's.
  // The GDK window keeps its own reference, so ours is dropped right after.
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursorName(*edge));
  gdk_window_set_cursor(event->window, cursor);
  if (cursor) g_object_unref(cursor);
  return TRUE;
}

bool onPageOrigin(const char* uri) {
  return uri && g_str_has_prefix(uri, "zp://localhost/");
}

// Navigation stays on the page's scheme; new windows are never opened.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!onPageOrigin(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // FALSE leaves navigations on the page's origin, and response decisions, to WebKit's default
  // handling.
  return FALSE;
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// The microphone is allowed; cameras, screens, locations, notifications and everything else are denied.
gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // One request can ask for several devices. A page asking for audio and video together fails
    // the second test and is refused as a whole, microphone included.
    if (webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media) &&
        !webkit_user_media_permission_is_for_display_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // TRUE tells WebKit the menu is dealt with, so none is shown.
  return TRUE;
}

void onDestroy(GtkWidget*, gpointer data) {
  static_cast<ShellWindow*>(data)->handleDestroyed();
}

// A crash or the memory limit took the page with it; an end the shell asked for itself is no loss.
void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // With the requested end already ruled out, a reason other than a crash is the memory limit.
  std::fprintf(stderr, "[fenster] Web-Prozess %s — Seite wird neu geladen\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "abgestürzt" : "über der Speichergrenze beendet");
  std::fflush(stderr);
  static_cast<ShellWindow*>(data)->reloadLostPage();
}

// On a processor-only renderer (a virtual machine, a remote desktop, a missing driver) the view composites without
// OpenGL: rasterizing every frame of the compositor in software costs cores while anything on the page moves.
void avoidSoftwareCompositing(WebKitWebView* view) {
  // No renderer name is treated like a software renderer: both end in the policy without hardware
  // acceleration.
  const std::optional<std::string> renderer = displayGlRenderer();
  if (renderer && !isSoftwareRenderer(*renderer)) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The joined text is a temporary that lives until the whole fprintf call is done, so its c_str()
  // stays valid there. It must not be pulled out into a pointer variable.
  std::fprintf(stderr, "[fenster] OpenGL %s — die Seite wird ohne GPU-Compositing gezeichnet\n",
               renderer ? ("in Software (" + *renderer + ")").c_str() : "nicht verfügbar");
  std::fflush(stderr);
}

// The window icon from the packed app picture, when the page has one.
void setIcon(GtkWindow* window, const context::AppContext& context) {
  const context::PackedAsset* asset = context::findAsset(*context.page, context.identity.iconKey);
  if (!asset) return;
  std::optional<std::string> bytes =
      context::decodeBrotli(context::compressedBytes(*context.page, *asset), asset->size);
  if (!bytes) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The picture is complete only after a successful close. The loader also has to be closed before
  // its last reference goes, hence the close in the failure branch.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The pixbuf belongs to the loader; the window takes its own reference, so the loader can be
    // released below.
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

}  // namespace

// The command handler is copied into command_ first, because reloadLostPage() needs it after the
// parameter has been moved into the bridge. The bridge's callbacks and the signal handlers hold
// `this`, so the object must stay at its address.
ShellWindow::ShellWindow(const context::AppContext& context, CommandHandler command, const std::string& dataDirectory,
                         std::function<void()> closed)
    : command_(command),
      pageUrl_(std::string(kPageOrigin) + std::string(context.window.url)),
      closed_(std::move(closed)) {
  // The page is dark: what GTK draws for it (the open list of a select) must be too, whatever the desktop's theme.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  const std::string cacheDirectory = dataDirectory + "/cache";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dataDirectory.c_str(), "base-cache-directory", cacheDirectory.c_str(), nullptr);
  WebKitWebContext* webContext = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The scheme has to be known to the context before the view loads a page address that uses it.
  registerAssetScheme(webContext, *context.page);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bridge_ = std::make_unique<ScriptBridge>(
      content, std::move(command), [this](const std::string& action) { return act(action); },
      [this](std::vector<WindowRect> controls) { controls_ = std::move(controls); });
  // The autoplay policy and the setting that drops the user gesture work together: the page may
  // start sound without a click.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitSettings* settings =
      webkit_settings_new_with_settings("enable-media-stream", TRUE, "enable-media", TRUE, "enable-webaudio", TRUE,
                                        "media-playback-requires-user-gesture", FALSE, "enable-developer-extras", FALSE,
                                        "enable-write-console-messages-to-stdout", FALSE, nullptr);
  // Context, content manager and website policies can be set only at construction, hence
  // g_object_new() with all of them at once. The view holds its own references, so the local ones
  // are released below.
  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext, "user-content-manager",
                                          content, "website-policies", policies, "settings", settings, nullptr));
  avoidSoftwareCompositing(webView_);
  g_object_unref(settings);
  g_object_unref(policies);
  g_object_unref(content);
  g_object_unref(webContext);

  g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(webView_, "create", G_CALLBACK(onCreate), nullptr);
  g_signal_connect(webView_, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
  g_signal_connect(webView_, "context-menu", G_CALLBACK(onContextMenu), nullptr);
  // The handlers that get `this` are the ones g_signal_handlers_disconnect_by_data() finds later;
  // a new handler that uses the object must pass it the same way.
  g_signal_connect(webView_, "button-press-event", G_CALLBACK(onButtonPress), this);
  g_signal_connect(webView_, "motion-notify-event", G_CALLBACK(onMotion), this);
  g_signal_connect(webView_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);

  const context::WindowDescription& description = context.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(description.title).c_str());
  gtk_window_set_default_size(window_, description.width, description.height);
  GdkGeometry limits{};
  limits.min_width = description.minWidth;
  limits.min_height = description.minHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window_, description.decorations);
  setIcon(window_, context);
  // The new view has only a floating reference, which the window takes over here; from now on it
  // lives and dies with the window.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  gtk_widget_show_all(GTK_WIDGET(window_));

  // Loading comes last, when the policy and crash handlers are connected and can see the first
  // navigation.
  webkit_web_view_load_uri(webView_, pageUrl_.c_str());
}

ShellWindow::~ShellWindow() {
  // Null means handleDestroyed() has already run and nothing is left to do. Otherwise the handlers
  // go first, so destroying the window here does not call back into the object and `closed_` is
  // not run.
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(webView_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

// GTK runs connected destroy handlers before its own, which takes down the children, so the view
// is still usable here.
void ShellWindow::handleDestroyed() {
  // A hung web process would not notice the window going and would outlive the program: it is ended here.
  if (webView_) {
    g_signal_handlers_disconnect_by_data(webView_, this);
    webkit_web_view_terminate_web_process(webView_);
  }
  // Both pointers are cleared before `closed_` runs, so the callback sees no stale widgets and a
  // later destructor skips the window.
  window_ = nullptr;
  webView_ = nullptr;
  if (closed_) closed_();
}

void ShellWindow::reloadLostPage() {
  // The lost page could not stop the engine's audio as an unloading page does; the new page starts with it off.
  if (command_) command_("engine_stop", "{}", [](bool, std::string) {});
  // Loads the start address, not the place the page had reached; the load brings up a new web
  // process.
  webkit_web_view_load_uri(webView_, pageUrl_.c_str());
}

// Needs a window that still exists: the branches use window_ without a check, unlike edgeUnder().
bool ShellWindow::act(const std::string& action) {
  if (action == "minimize") {
    gtk_window_iconify(window_);
  } else if (action == "maximize") {
    gtk_window_maximize(window_);
  } else if (action == "unmaximize") {
    gtk_window_unmaximize(window_);
  } else if (action == "toggleMaximize") {
    isMaximized(window_) ? gtk_window_unmaximize(window_) : gtk_window_maximize(window_);
  } else if (action == "close") {
    // Later, so the page's call is answered before its web view goes away.
    g_idle_add(
        [](gpointer window) {
          gtk_window_close(GTK_WINDOW(window));
          g_object_unref(window);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(window_));
  } else if (action == "startDragging") {
    startMove();
  } else {
    return false;
  }
  return true;
}

// Turns root coordinates into window coordinates: with the window's origin at (200, 100), a
// pointer at (203, 400) is tested as (3, 300). Without a realized window there is no edge.
std::optional<ResizeEdge> ShellWindow::edgeUnder(double rootX, double rootY) const {
  GdkWindow* gdkWindow = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!gdkWindow) return std::nullopt;
  int originX = 0, originY = 0;
  gdk_window_get_origin(gdkWindow, &originX, &originY);
  return resizeEdgeAt(rootX - originX, rootY - originY, gtk_widget_get_allocated_width(GTK_WIDGET(window_)),
                      gtk_widget_get_allocated_height(GTK_WIDGET(window_)), isMaximized(window_), controls_);
}

// The request arrives as an action name without a mouse event, so the pointer's current position
// is asked from GDK. Without a pointer device nothing moves, though act() still reports the action
// as known.
void ShellWindow::startMove() {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

void sizeAndCentre(GtkWindow* window) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window)));
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  if (area.width <= 0 || area.height <= 0 || scale <= 0) return;
  // GDK gives the geometry in logical pixels, while fittedWindowSize() expects physical ones and
  // divides by the scale again. An area of 1920 × 1080 at scale 2 goes in as 3840 × 2160 and comes
  // back as 1600 × 950.
  const LogicalSize size = fittedWindowSize(area.width * scale, area.height * scale, scale);
  gtk_window_resize(window, size.width, size.height);
  // The monitor's own offset is added because monitors share one coordinate space. For 1600 × 950
  // on 1920 × 1080 the window sits 160 right of and 65 below the monitor's corner.
  gtk_window_move(window, area.x + (area.width - size.width) / 2, area.y + (area.height - size.height) / 2);
}

}  // namespace zp::window
