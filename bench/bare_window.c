/*
 * The floors of the reader's start-up and idle wake: one GTK 3 top-level
 * window at the reader's client size (368 x 480), with nothing in it.
 *
 *   bare_window [--tick MS]
 *
 * Built as it is, with no web engine linked: whatever exec -> mapped takes
 * here, every GTK 3 program on this display pays (the dynamic linker, GTK's
 * start, the connection to the X server, the theme, one window and its map).
 *
 * Built with -DWITH_WEB_VIEW (bare_window_view), it also makes a
 * WebKitWebView and puts it in the window before the map, but loads nothing:
 * the reader's own order, whose view is built with its window and whose first
 * load waits until the window is on screen. The difference between the two
 * is what linking and making the engine's view costs before any window.
 *
 * --tick MS wakes the loop every MS milliseconds for nothing: with 100, the
 * GTK main loop's own cost of the reader's ten wakes a second.
 */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#ifdef WITH_WEB_VIEW
#include <webkit2/webkit2.h>
#endif

static gboolean tick(gpointer data) {
    (void)data;
    return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 368, 480);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
#ifdef WITH_WEB_VIEW
    gtk_container_add(GTK_CONTAINER(window), webkit_web_view_new());
#endif
    if (argc > 2 && strcmp(argv[1], "--tick") == 0) g_timeout_add((guint)atoi(argv[2]), tick, NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
