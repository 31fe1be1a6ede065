/*
 * The floor of the reader's start-up: one GTK 3 top-level window at the
 * reader's client size (368 x 480), with nothing in it and no web engine
 * linked. Whatever exec -> mapped takes here, every GTK 3 program on this
 * display pays: the dynamic linker, GTK's start, the connection to the X
 * server, the theme, one window and its map.
 *
 *   bare_window
 */
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 368, 480);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
