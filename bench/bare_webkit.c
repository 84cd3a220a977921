/* The smallest WebKitGTK window that shows a page: the baseline of
 * bench/startup.py. The window is shown once the first load has finished, so
 * "mapped" means "loaded".
 *
 *   bare_webkit URL
 * Built by bench/startup.py with pkg-config webkit2gtk-4.1. */

#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window)
{
    (void)view;
    if (event == WEBKIT_LOAD_FINISHED && !gtk_widget_get_visible(GTK_WIDGET(window)))
        gtk_widget_show_all(GTK_WIDGET(window));
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    if (argc != 2) {
        fprintf(stderr, "usage: bare_webkit URL\n");
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare WebKitGTK");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
