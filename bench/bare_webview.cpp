// The yardstick of the first-screen benchmark: a GTK window of the program's size and ground colour
// with a WebKitGTK view showing a static page (a white sidebar and a heading), nothing else.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"UTF-8\"><title>bare</title></head>"
    "<body style=\"margin:0;background:#eef1f5;font-family:sans-serif\">"
    "<aside style=\"position:fixed;left:0;top:0;bottom:0;width:244px;background:#fff;"
    "border-right:1px solid #dce1e8\"><strong style=\"display:block;padding:22px\">Harborlite</strong></aside>"
    "<main style=\"margin-left:272px;padding-top:22px\"><h1>Static page</h1></main></body></html>";

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
    GtkWidget* view = webkit_web_view_new();
    const GdkRGBA ground{238 / 255.0, 240 / 255.0, 244 / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &ground);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
