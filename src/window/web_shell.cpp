#include "window/web_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <pango/pangocairo.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "lib/invoke.h"
#include "lib/startup.h"
#include "platform/files.h"
#include "platform/private_directory.h"
#include "util/app_error.h"
#include "util/json.h"
#include "window/asset_response.h"
#include "window/download_destination.h"
#include "window/font_stacks.h"
#include "window/page_reply.h"

namespace hl {
namespace {

constexpr const char* kScheme = "harborlite";
constexpr const char* kHandlerName = "invoke_harborlite";

std::atomic<int> g_exit_status{0};

struct Shell {
    EngineOpening* opening = nullptr;
    std::shared_ptr<Engine> engine;  // empty until the engine is open
    const ShellContext* context = nullptr;
    std::string page_prefix;  // "harborlite://app/"
    WebKitWebView* view = nullptr;
    GtkWindow* window = nullptr;
    bool saying_failure = false;  // the start-up failure's dialog is open
};

bool within_page(const Shell& shell, const char* uri) {
    return uri && std::string_view(uri).starts_with(shell.page_prefix);
}

// --- the page's scheme ---------------------------------------------------------------------------

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    // Only the app host exists; harborlite://other/... is unknown like any missing file.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    AssetResponse asset = within_page(*shell, uri) ? serve_asset(webkit_uri_scheme_request_get_path(request))
                                                   : asset_not_found();
    GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, asset.body.size());
    webkit_uri_scheme_response_set_status(response, asset.status, asset.status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : asset.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// --- the one command -----------------------------------------------------------------------------

struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* js;  // the message's own context makes the reply value (a context of our own would start
                     // a second script engine in this process, which keeps the view from loading)
    PageReply answer;
};

gboolean deliver_reply(gpointer data) {
    auto* pending = static_cast<PendingReply*>(data);
    if (pending->answer.resolved) {
        JSCValue* value = jsc_value_new_string(pending->js, pending->answer.text.c_str());
        webkit_script_message_reply_return_value(pending->reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(pending->reply, pending->answer.text.c_str());
    }
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->js);
    delete pending;
    return G_SOURCE_REMOVE;
}

// Outcomes arrive on worker threads; the reply may only be touched on the main thread.
std::function<void(InvokeOutcome)> reply_on_main_thread(WebKitScriptMessageReply* reply, JSCValue* message) {
    webkit_script_message_reply_ref(reply);
    auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    return [reply, js](InvokeOutcome outcome) {
        g_idle_add(deliver_reply, new PendingReply{reply, js, page_reply(outcome)});
    };
}

gboolean quit_with_status(gpointer data) {
    g_exit_status = GPOINTER_TO_INT(data);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// Safe from any thread: the quit itself always happens on the main loop. (g_main_context_invoke would
// run it on the calling worker whenever the loop is not running, e.g. after the window was closed
// during the delay, and GTK may only be called on the main thread.)
void request_exit(int status) {
    g_idle_add(quit_with_status, GINT_TO_POINTER(status));
}

// A start that failed is said in the window before the process ends (and on standard error, as
// everywhere): started from a menu, the window would otherwise just close. The dialog runs the main
// loop, where the page's next call or the engine's own notice would open a second one that nobody
// closes: those return false, and the process ends once the first is closed.
bool take_engine_or_exit(Shell& shell) {
    if (shell.engine) return true;
    if (shell.saying_failure) return false;
    if (const std::optional<std::string> failure = shell.opening->failure()) {
        shell.saying_failure = true;
        GtkWidget* dialog = gtk_message_dialog_new(shell.window, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                                   "Harborlite can't start");
        gtk_window_set_title(GTK_WINDOW(dialog), "Harborlite can't start");
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", failure->c_str());
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    }
    shell.engine = shell.opening->wait_or_exit();
    return true;
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    auto done = reply_on_main_thread(reply, message);
    // Every frame of the view can only hold our own page (see decide_policy and the content security
    // policy); this refuses the call should the main frame ever be anything else.
    if (!within_page(*shell, webkit_web_view_get_uri(shell->view))) {
        done({std::nullopt, "calls are accepted only from the Harborlite page"});
        return TRUE;
    }
    if (!jsc_value_is_string(message)) {
        done({std::nullopt, R"(invalid request: expected the JSON text of {"command": ..., "arguments": ...})"});
        return TRUE;
    }
    char* text = jsc_value_to_string(message);
    std::string request_text(text);
    g_free(text);
    // Only a call that comes before the engine has opened waits for it here.
    if (!take_engine_or_exit(*shell)) return TRUE;
    invoke_from_request_text(shell->engine, std::move(request_text), std::move(done), request_exit);
    return TRUE;
}

// The engine opened (or failed) on its own thread; taken over on the main thread, where a failure ends
// the process.
gboolean take_engine(gpointer data) {
    static_cast<void>(take_engine_or_exit(*static_cast<Shell*>(data)));  // an open dialog ends the process
    return G_SOURCE_REMOVE;
}

// --- what the page may do ------------------------------------------------------------------------

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // Main frame and sub-frames alike: nothing but our own page ever loads.
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (within_page(*shell, uri)) webkit_policy_decision_use(decision);
        // The page saves its exports through object URLs of its own origin; those are only ever saved.
        else if (uri && std::string_view(uri).starts_with("blob:" + shell->page_prefix)) webkit_policy_decision_download(decision);
        else webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

// --- downloads -----------------------------------------------------------------------------------

std::filesystem::path download_folder() {
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// Why the shell refused a download itself, kept on the download for its "failed" handler.
constexpr const char* kDownloadRefusal = "harborlite-download-refusal";

gboolean cancel_download(gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    webkit_download_cancel(download);
    g_object_unref(download);
    return G_SOURCE_REMOVE;
}

// Refuses a download from its "decide-destination" handler. The cancel waits for the main loop: the
// download is left waiting for its destination (held by a reference, as WebKit asks of an answer
// given later), since a cancel inside the handler ran while WebKit was still deciding it. A run of
// the window tests under load once ended in WebKit's allocator panic ("deallocation did fail") at
// such a refused download.
gboolean refuse_download(WebKitDownload* download, const std::string& why) {
    g_object_set_data_full(G_OBJECT(download), kDownloadRefusal, g_strdup(why.c_str()), g_free);
    g_idle_add(cancel_download, g_object_ref(download));
    return TRUE;
}

gboolean decide_download_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    std::filesystem::path folder = download_folder();
    try {
        make_directories(folder);
    } catch (const AppError& error) {
        // WebKit's own message would name the file, not the folder that can't hold it.
        return refuse_download(download, error.text());
    }
    // WebKit would say only that the load was cancelled.
    if (const std::optional<std::string> problem = folder_write_problem(folder))
        return refuse_download(download, "the download folder " + *problem);
    std::filesystem::path target = unique_download_path(folder, suggested ? suggested : "");
    gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    if (!uri) return refuse_download(download, "the file name can't be used");
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

// The page can't know where the shell put a file (the name may have gained a number), nor whether it
// was written: it is told either way, and its export waits for that.
constexpr const char* kDownloadFailed = "harborlite-download-failed";

void tell_page(WebKitDownload* download, const char* event, const std::string& detail) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view) return;
    const std::string script =
        "window.dispatchEvent(new CustomEvent(" + Json(event).dump() + ", {detail: " + Json(detail).dump() + "}))";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
    g_object_set_data(G_OBJECT(download), kDownloadFailed, GINT_TO_POINTER(1));
    const auto* refusal = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kDownloadRefusal));
    tell_page(download, "harborlite-download-failed",
              refusal ? refusal : (error && error->message ? error->message : "the download failed"));
}

// "finished" follows "failed" as well; only a file that was written is reported as saved.
void on_download_finished(WebKitDownload* download, gpointer) {
    if (g_object_get_data(G_OBJECT(download), kDownloadFailed)) return;
    const char* destination = webkit_download_get_destination(download);
    gchar* path = destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr;
    if (!path) {
        tell_page(download, "harborlite-download-failed", "the saved file's place is unknown");
        return;
    }
    tell_page(download, "harborlite-download-saved", path);
    g_free(path);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_download_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

// --- the page's dialogs ---------------------------------------------------------------------------

// WebKitGTK would draw alert() and confirm() inside the view, titled with the page's origin and with
// English buttons; they are the program's own questions, so they get its name and the page's language.
void on_script_dialog_response(GtkDialog* box, gint response, gpointer data) {
    auto* dialog = static_cast<WebKitScriptDialog*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
    gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    auto* shell = static_cast<Shell*>(data);
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))),
                                            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            type == WEBKIT_SCRIPT_DIALOG_CONFIRM ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), shell->context->title.c_str());
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) gtk_dialog_add_button(GTK_DIALOG(box), "取消", GTK_RESPONSE_CANCEL);
    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(box), "确定", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    // Return answers yes and Escape no, as with the view's own dialog.
    gtk_widget_grab_focus(ok);
    webkit_script_dialog_ref(dialog);
    g_signal_connect(box, "response", G_CALLBACK(on_script_dialog_response), dialog);
    gtk_widget_show_all(box);
    return TRUE;
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean refuse_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// --- building the window -------------------------------------------------------------------------

void set_window_icon(GtkWindow* window) {
    AssetResponse icon = serve_asset("/favicon.png");
    if (icon.status != 200) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.body.data()), icon.body.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

// Safe off the main thread: a font map of its own.
std::vector<std::string> installed_font_families() {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) names.emplace_back(pango_font_family_get_name(families[i]));
    g_free(families);
    g_object_unref(map);
    return names;
}

void add_installed_page_fonts(WebKitWebView* view, const std::vector<std::string>& installed) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(installed_page_fonts_css(installed).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view), sheet);
    webkit_user_style_sheet_unref(sheet);
}

WebKitWebView* create_web_view(Shell& shell) {
    // Ephemeral: the page keeps nothing between runs, and nothing of it lands on disk.
    WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(web_context, kScheme, serve_scheme_request, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
    // The page's export waits for the shell's word on a download only where a shell gives it.
    WebKitUserScript* reports = webkit_user_script_new("window.harborliteShell = { reportsDownloads: true };",
                                                       WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, reports);
    webkit_user_script_unref(reports);
    g_signal_connect(content, "script-message-with-reply-received::invoke_harborlite", G_CALLBACK(on_invoke), &shell);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    // Painted without compositing: where GL is a software renderer (a VM, a remote desktop) the
    // composited path compiles a shader for each new kind of draw, and a long list's page held each
    // frame (a check box ticked, a scan's rows) for half a second. The page's few transitions paint
    // as well without.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web_context);

    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &shell);
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(refuse_permission), nullptr);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &shell);

    const WindowColour& c = shell.context->background;
    GdkRGBA background{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(view, &background);
    return view;
}

// The work area of the monitor the window opens on: the primary one, else the first; where the display
// names none, no bound.
GdkRectangle work_area() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

}  // namespace

int run_web_shell(EngineOpening& engine, const ShellContext& context) {
    g_set_prgname(context.app_id.c_str());
    g_set_application_name(context.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        // A failing engine is reported first, as when it opened before the window.
        engine.wait_or_exit();
        throw AppError::message("cannot open a display (set DISPLAY or WAYLAND_DISPLAY to a running display server)");
    }

    // Read while the window and the view are built.
    std::future<std::vector<std::string>> installed_fonts = std::async(std::launch::async, installed_font_families);

    Shell shell;
    shell.opening = &engine;
    shell.context = &context;
    shell.page_prefix = context.page_origin + "/";

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    shell.window = GTK_WINDOW(window);
    gtk_widget_set_name(window, context.window_label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), context.title.c_str());
    const GdkRectangle area = work_area();
    const WindowFit fit = fit_window(context, area.width, area.height);
    gtk_window_set_default_size(GTK_WINDOW(window), fit.width, fit.height);
    GdkGeometry hints{};
    hints.min_width = fit.min_width;
    hints.min_height = fit.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (fit.maximize) gtk_window_maximize(GTK_WINDOW(window));
    set_window_icon(GTK_WINDOW(window));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    shell.view = create_web_view(shell);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
    add_installed_page_fonts(shell.view, installed_fonts.get());
    webkit_web_view_load_uri(shell.view, (context.page_origin + context.start_path).c_str());
    gtk_widget_show_all(window);
    engine.when_settled([&shell] { g_idle_add(take_engine, &shell); });

    gtk_main();
    // Replies still queued for a page that is gone are dropped with the process.
    return g_exit_status.load();
}

}  // namespace hl
