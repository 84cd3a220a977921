// The tray (Ayatana AppIndicator) and notifications (libnotify), each only
// when its headers were found at build time. Neither library is linked: each
// is opened the first time its feature is used, so the first window never
// waits for them, and a system without one still runs without that feature.
#include "framework/gtk/gtk_backend.h"
#include "framework/shared_library.h"

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <mutex>

#ifdef TESSORIC_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif
#ifdef TESSORIC_HAVE_LIBNOTIFY
#include <libnotify/notify.h>
#endif

namespace tessoric::framework::gtk {

// ------------------------------------------------------------ notifications

#ifdef TESSORIC_HAVE_LIBNOTIFY
namespace {

// The types come from the library's own header, so calls through these pointers are still checked
// by the compiler although nothing is linked. They stay null until notify_api has bound them.
struct NotifyApi {
    decltype(&::notify_init) init = nullptr;
    decltype(&::notify_notification_new) notification_new = nullptr;
    decltype(&::notify_notification_add_action) add_action = nullptr;
    decltype(&::notify_notification_show) show = nullptr;
};

// libnotify, opened and initialised on the first notification.
NotifyApi const* notify_api()
{
    // The attempt runs once per process, even when several threads ask together. A failure is
    // remembered too: `api` stays empty and later calls return null without trying to open the
    // library again.
    static std::once_flag once;
    static std::optional<NotifyApi> api;
    std::call_once(once, [] {
        auto library = SharedLibrary::open({"libnotify.so.4"});
        if (!library)
            return;
        // Filled on the side and copied only at the end, so callers see a complete table or none
        // and never test single pointers. The && chain stops at the first missing symbol, so
        // `init` is called only after all four are bound.
        NotifyApi loaded;
        if (library->bind(loaded.init, "notify_init") && library->bind(loaded.notification_new, "notify_notification_new") &&
            library->bind(loaded.add_action, "notify_notification_add_action") &&
            library->bind(loaded.show, "notify_notification_show") && loaded.init("Tessoric"))
            api = loaded;
    });
    // The table lives in a static, so the pointer stays valid for callers that keep it.
    return api ? &*api : nullptr;
}

// What a click needs to reach the application. One is allocated per notification and belongs to
// its action, whose destroy callback deletes it. `app` is a plain pointer, so the application must
// outlive its notifications.
struct Shown {
    GtkApp* app;
    Json extra;
};

} // namespace

// Built with notifications: a handler can always be registered; whether the
// library is there is found out when the first notification is shown.
Status notifications_available() { return {}; }

// Fails when the library could not be loaded or when the show call reports an error. Success means
// the notification was handed over, not that anybody saw it; a click comes back later through the
// action's callback.
Status show_notification_impl(GtkApp& app, Notification const& notification)
{
    NotifyApi const* notify = notify_api();
    if (!notify) {
        return std::unexpected(Error{"the notification service is not available"});
    }
    // The reference gained here has two ends: the "closed" handler drops it after a successful
    // show, the error branch below drops it after a failed one.
    NotifyNotification* shown = notify->notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
    // `extra` is copied because the click can come long after the caller's notification object is
    // gone.
    auto* context = new Shown{&app, notification.extra};
    // "default" is the action that desktops run when the notification itself is clicked. The
    // handler is looked up at the click, not here, so one registered after the notification was
    // shown is still found, and with none the click does nothing.
    notify->add_action(
        shown, "default", "打开",
        [](NotifyNotification*, char*, gpointer data) {
            auto* c = static_cast<Shown*>(data);
            if (auto handler = c->app->notification_handler()) {
                handler("tap", c->extra);
            }
        },
        context, [](gpointer data) { delete static_cast<Shown*>(data); });
    // The notification keeps itself until the server closes it, so a click
    // still finds its extra.
    g_signal_connect(shown, "closed", G_CALLBACK(+[](NotifyNotification* n, gpointer) { g_object_unref(n); }),
                     nullptr);
    // GLib wants the error pointer to be null before the call that may fill it.
    GError* error = nullptr;
    if (!notify->show(shown, &error)) {
        // The text is copied before the error is freed, since `message` points into it.
        std::string message = error ? error->message : "could not show the notification";
        if (error) {
            g_error_free(error);
        }
        // Dropping the notification also drops its action, whose destroy callback frees the
        // context; deleting it here as well would free it twice.
        g_object_unref(shown);
        return std::unexpected(Error{message});
    }
    return {};
}
#else
// Without the headers both functions give the same error, so callers need no build switches of
// their own.
Status notifications_available() { return std::unexpected(Error{"built without notifications"}); }
Status show_notification_impl(GtkApp&, Notification const&) { return notifications_available(); }
#endif

// --------------------------------------------------------------------- tray

#ifdef TESSORIC_HAVE_APPINDICATOR
namespace {

// Works like NotifyApi: a table bound in one go by indicator_api, from which the tray makes its
// library calls.
struct IndicatorApi {
    decltype(&::app_indicator_new_with_path) new_with_path = nullptr;
    decltype(&::app_indicator_set_title) set_title = nullptr;
    decltype(&::app_indicator_set_menu) set_menu = nullptr;
    decltype(&::app_indicator_set_status) set_status = nullptr;
    decltype(&::app_indicator_set_icon_full) set_icon_full = nullptr;
};

// The indicator library, opened when the first tray is built.
IndicatorApi const* indicator_api()
{
    static std::once_flag once;
    static std::optional<IndicatorApi> api;
    std::call_once(once, [] {
        auto library = SharedLibrary::open({"libayatana-appindicator3.so.1"});
        if (!library)
            return;
        // Published only when all five symbols are found; a library lacking one of them counts as
        // not available.
        IndicatorApi loaded;
        if (library->bind(loaded.new_with_path, "app_indicator_new_with_path") &&
            library->bind(loaded.set_title, "app_indicator_set_title") &&
            library->bind(loaded.set_menu, "app_indicator_set_menu") &&
            library->bind(loaded.set_status, "app_indicator_set_status") &&
            library->bind(loaded.set_icon_full, "app_indicator_set_icon_full"))
            api = loaded;
    });
    return api ? &*api : nullptr;
}

// Whether a status-notifier host listens on the session bus. Without one the
// item would be shown nowhere, and a window hidden "to the tray" could not be
// brought back; the tray is then refused.
bool indicator_host_present()
{
    // Both bus calls block the calling thread. Any failure on the way, be it no session bus, a
    // timeout or an error reply, counts as "no host".
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) {
            g_error_free(error);
        }
        return false;
    }
    // The question goes to the bus daemon, which only looks the name up, so the host itself is
    // neither started nor called. The wait ends after 2000 ms at the latest. `error` is still null
    // here because getting the bus succeeded.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, &error);
    // Released before the reply is looked at, so both outcomes below have given it back.
    g_object_unref(bus);
    if (!reply) {
        if (error) {
            g_error_free(error);
        }
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// A tray item with its menu and icon folder. `build` must succeed before any other call, as the
// setters use `m_api` and `m_indicator` without checking them. The setters run their work on the
// main thread and wait for it, which is why their lambdas may capture arguments by reference.
class IndicatorTray final : public Tray {
public:
    IndicatorTray(GtkApp& app, TrayOptions options) : m_app(app), m_options(std::move(options)) {}

    // Also runs for an item whose `build` failed half way, so each part is released only if it was
    // obtained.
    ~IndicatorTray() override
    {
        if (m_indicator) {
            g_object_unref(m_indicator);
        }
        if (!m_icon_dir.empty()) {
            std::error_code ignored;
            // This removes the folder named by the caller too, not just a temporary one. A failure
            // is ignored because a destructor has nobody to report it to.
            std::filesystem::remove_all(m_icon_dir, ignored);
        }
    }

    // Goes from the cheapest check to the visible item: host, library, icon folder, menu, icon
    // file, indicator. Any step may return an error and leave the rest undone; create_tray_impl
    // then drops the object and the destructor clears the folder.
    Status build()
    {
        // Asked first: without a host the library is never loaded.
        if (!indicator_host_present()) {
            return std::unexpected(Error{"no status-notifier host on the session bus"});
        }
        m_api = indicator_api();
        if (!m_api) {
            return std::unexpected(Error{"the tray library is not available"});
        }
        // The folder given is the caller's own: made afresh, for this user
        // only. Without one, a fresh temporary folder.
        if (!m_options.icon_directory.empty()) {
            // A folder that does not exist yet is no error for remove_all, so a first run passes.
            // mkdir makes just the last part of the path, so the parent must exist, and it fails
            // if the name is taken again in between.
            std::error_code cleared;
            std::filesystem::remove_all(m_options.icon_directory, cleared);
            if (cleared || ::mkdir(m_options.icon_directory.c_str(), 0700) != 0) {
                return std::unexpected(Error{"no folder for the tray icon"});
            }
            // Set only once the folder was made here, so that the destructor does not delete one
            // this object did not create.
            m_icon_dir = m_options.icon_directory;
        } else if (char* dir = g_dir_make_tmp("tessoric-tray-XXXXXX", nullptr)) {
            m_icon_dir = dir;
            g_free(dir);
        } else {
            return std::unexpected(Error{"no folder for the tray icon"});
        }
        m_menu = GTK_MENU(gtk_menu_new());
        for (auto const& item : m_options.menu) {
            GtkWidget* widget = nullptr;
            if (item.kind == MenuItem::Kind::Separator) {
                widget = gtk_separator_menu_item_new();
            } else if (item.kind == MenuItem::Kind::Check) {
                widget = gtk_check_menu_item_new_with_label(item.text.c_str());
                // Done before "activate" is connected below: setting the state activates the item,
                // and the application would otherwise get a click nobody made.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
            } else {
                widget = gtk_menu_item_new_with_label(item.text.c_str());
            }
            gtk_widget_set_sensitive(widget, item.enabled);
            if (item.kind != MenuItem::Kind::Separator) {
                // With a duplicate id the later widget replaces the earlier one here, so the
                // setters reach the last one, while a click on either still reports the id.
                // Separators are not entered, so asking for one gives "no menu item".
                m_items[item.id] = widget;
                // The widget owns this copy of the id and frees it with itself; on_activate reads
                // it back.
                g_object_set_data_full(G_OBJECT(widget), "tessoric-id", g_strdup(item.id.c_str()), g_free);
                g_signal_connect(widget, "activate", G_CALLBACK(&IndicatorTray::on_activate), this);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), widget);
            gtk_widget_show(widget);
        }
        // The indicator is created with the name of an existing icon, so the file must be written
        // first.
        auto icon = write_icon(m_options.icon);
        if (!icon) {
            return std::unexpected(icon.error());
        }
        // The icon is passed as a bare name without ".png", and the folder as the place to look
        // that name up.
        m_indicator = m_api->new_with_path(m_options.id.c_str(), icon->c_str(),
                                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, m_icon_dir.c_str());
        if (!m_indicator) {
            return std::unexpected(Error{"the tray item could not be created"});
        }
        m_api->set_title(m_indicator, m_options.tooltip.c_str());
        m_api->set_menu(m_indicator, m_menu);
        // Made active last, when title and menu are in place, so the item does not appear half
        // filled.
        m_api->set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
        return {};
    }

    Status set_icon(Image const& image) override
    {
        return on_main([&]() -> Status {
            // If the picture is refused or cannot be saved, the call ends here and the item keeps
            // its present icon.
            auto icon = write_icon(image);
            if (!icon) {
                return std::unexpected(icon.error());
            }
            m_api->set_icon_full(m_indicator, icon->c_str(), m_options.tooltip.c_str());
            return {};
        });
    }

    Status set_tooltip(std::string const& text) override
    {
        return on_main([&]() -> Status {
            // Remembered because set_icon passes the tooltip along as the icon's description.
            m_options.tooltip = text;
            m_api->set_title(m_indicator, text.c_str());
            return {};
        });
    }

    Status set_visible(bool visible) override
    {
        return on_main([&]() -> Status {
            // Passive only hides the item; menu, icon and indicator stay, and showing it again
            // needs no rebuild.
            m_api->set_status(m_indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
            return {};
        });
    }

    Status set_item_text(std::string const& id, std::string const& text) override
    {
        return with_item(id, [&](GtkWidget* w) { gtk_menu_item_set_label(GTK_MENU_ITEM(w), text.c_str()); });
    }

    Status set_item_enabled(std::string const& id, bool enabled) override
    {
        return with_item(id, [&](GtkWidget* w) { gtk_widget_set_sensitive(w, enabled); });
    }

    Status set_item_checked(std::string const& id, bool checked) override
    {
        // An unknown id is an error, but an item that is no check item is left alone and the call
        // still succeeds.
        return with_item(id, [&](GtkWidget* w) {
            if (GTK_IS_CHECK_MENU_ITEM(w)) {
                // Setting the state activates the item in GTK; that is not a click.
                m_quiet = true;
                // GTK emits "activate" inside this call, so it is enough for `m_quiet` to be set
                // around it.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), checked);
                m_quiet = false;
            }
        });
    }

    Result<bool> is_item_checked(std::string const& id) const override
    {
        // Stricter than the setter: asking a plain item for its state is an error, since there is
        // no state to return.
        auto got = m_app.post_and_wait([&]() -> Result<bool> {
            auto it = m_items.find(id);
            if (it == m_items.end() || !GTK_IS_CHECK_MENU_ITEM(it->second)) {
                return std::unexpected(Error{"no check item " + id});
            }
            return bool(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(it->second)));
        });
        return got ? *got : std::unexpected(got.error());
    }

private:
    // Reports clicks by id. It holds a plain pointer to the tray as its data.
    static void on_activate(GtkMenuItem* item, gpointer data)
    {
        auto* self = static_cast<IndicatorTray*>(data);
        if (self->m_quiet || !self->m_options.on_menu_event) {
            return;
        }
        auto* id = static_cast<char const*>(g_object_get_data(G_OBJECT(item), "tessoric-id"));
        self->m_options.on_menu_event(id ? id : "");
    }

    template <class F>
    Status on_main(F&& fn)
    {
        // There are two layers of result: the outer one tells whether the work could run on the
        // main thread, the inner one what it returned. Callers get one status for both.
        auto done = m_app.post_and_wait(std::forward<F>(fn));
        return done ? *done : std::unexpected(done.error());
    }

    template <class F>
    Status with_item(std::string const& id, F&& fn)
    {
        // The lookup is done on the main thread together with `fn`, so the widget found cannot be
        // changed by another thread before it is used.
        return on_main([&]() -> Status {
            auto it = m_items.find(id);
            if (it == m_items.end()) {
                return std::unexpected(Error{"no menu item " + id});
            }
            fn(it->second);
            return {};
        });
    }

    // The indicator takes icons by name from a folder; every picture gets a
    // new name, or the desktop would keep showing the cached one.
    Result<std::string> write_icon(Image const& image)
    {
        // The buffer must hold exactly four bytes per pixel: 22 x 22 needs 1936. The width is
        // widened first, so the product is not computed in 32 bits. Without this check the pixbuf
        // would read past a short buffer.
        if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4) {
            return std::unexpected(Error{"invalid tray image"});
        }
        // g_bytes_new copies the pixels and the pixbuf keeps its own reference, so the local one
        // can go at once. Rows follow each other without padding, which makes the stride 88 bytes
        // for a width of 22.
        GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                      int(image.height), int(image.width) * 4);
        g_bytes_unref(bytes);
        // Counted up before use: the first icon is tessoric-tray-1, the second tessoric-tray-2.
        std::string name = "tessoric-tray-" + std::to_string(++m_icon_serial);
        auto path = m_icon_dir / (name + ".png");
        GError* error = nullptr;
        bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
        g_object_unref(pixbuf);
        if (!saved) {
            std::string message = error ? error->message : "could not save the tray icon";
            if (error) {
                g_error_free(error);
            }
            return std::unexpected(Error{message});
        }
        std::error_code ignored;
        // The previous file goes only after the new one is saved: once tessoric-tray-2.png exists,
        // tessoric-tray-1.png is removed. The first icon has no predecessor.
        if (m_icon_serial > 1) {
            std::filesystem::remove(m_icon_dir / ("tessoric-tray-" + std::to_string(m_icon_serial - 1) + ".png"),
                                    ignored);
        }
        return name;
    }

    GtkApp& m_app;
    TrayOptions m_options;
    // Not owned; it points into the static table of indicator_api.
    IndicatorApi const* m_api = nullptr;
    AppIndicator* m_indicator = nullptr;
    GtkMenu* m_menu = nullptr;
    // Borrowed pointers: the widgets belong to the menu they were appended to.
    std::map<std::string, GtkWidget*> m_items;
    std::filesystem::path m_icon_dir;
    unsigned m_icon_serial = 0;
    // Set while the program itself changes a check item, so that on_activate does not take it for
    // a click.
    bool m_quiet = false;
};

} // namespace

// Hands out only a completely built tray; on an error the last reference ends here and the
// destructor tidies up.
Result<std::shared_ptr<Tray>> create_tray_impl(GtkApp& app, TrayOptions options)
{
    auto tray = std::make_shared<IndicatorTray>(app, std::move(options));
    if (auto built = tray->build(); !built) {
        return std::unexpected(built.error());
    }
    return std::shared_ptr<Tray>(tray);
}
#else
// Keeps the signature available in builds without the headers, where asking for a tray gives an
// ordinary error.
Result<std::shared_ptr<Tray>> create_tray_impl(GtkApp&, TrayOptions)
{
    return std::unexpected(Error{"built without tray support"});
}
#endif

} // namespace tessoric::framework::gtk
