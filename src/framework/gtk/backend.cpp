// GTK backend of the framework layer.
