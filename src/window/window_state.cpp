/*
 * Remembers a window's geometry in a JSON file and puts the window back there at the next start.
 * Window events become a pending state in the shared core; a worker thread waits until changes
 * pause, then writes the state if it differs from the last one written. Restoring reads the file,
 * picks the monitor the saved rectangle overlaps most and fits the window into its work area.
 * Restore must come before the window is shown, and flush ends the worker with a final save.
 */
#include "window/window_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/file_helpers.h"
#include "base/strict_json.h"
#include "base/thread_name.h"

namespace tessoric {

namespace {

constexpr std::uint32_t min_width = 640;
constexpr std::uint32_t min_height = 480;
constexpr std::uint32_t max_extent = 16384;
constexpr double min_scale = 0.25;
constexpr double max_scale = 16.0;
constexpr double scale_tolerance = 0.001;
constexpr std::int64_t min_overlap = 50;
constexpr std::int32_t offscreen_limit = -29999;
constexpr framework::LogicalSize default_size{1280, 800};

std::uint32_t clamp_width(std::uint64_t width)
{
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(width, min_width, max_extent));
}

std::uint32_t clamp_height(std::uint64_t height)
{
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(height, min_height, max_extent));
}

// The finite test keeps NaN out of the remembered state: NaN equals nothing, so such a state would
// look changed at every comparison.
bool usable_scale(double scale)
{
    return std::isfinite(scale) && scale >= min_scale && scale <= max_scale;
}

std::optional<double> usable(std::optional<double> scale)
{
    if (scale && usable_scale(*scale))
        return scale;
    return std::nullopt;
}

// Unsigned values are tested first because the library's integer test accepts them too, and
// reading a huge one as signed could wrap. 3000000000 is refused, as is any number stored as
// floating point, such as 12.0.
std::optional<std::int32_t> json_i32(nlohmann::json const& value)
{
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    return std::nullopt;
}

// The parser stores negative numbers as signed, so -1 fails this first test.
std::optional<std::uint32_t> json_u32(nlohmann::json const& value)
{
    if (!value.is_number_unsigned())
        return std::nullopt;
    auto v = value.get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// Writes the pending state when it differs from the last one written. Every
// failure is silent: last written stays as it was, so the next change tries again.
void save_window_state(WindowStateCore& core)
{
    // Held for the whole save, so a second save copies the pending state only after the first has
    // finished and an older state cannot overwrite a newer one.
    std::lock_guard write_lock(core.write_mutex);
    WindowState copy;
    {
        std::lock_guard lock(core.mutex);
        // The schedule is cleared before writing, so a change that arrives during the write can
        // arm a new one.
        core.last_change.reset();
        core.scheduled = false;
        if (!core.pending || core.pending == core.last_written)
            return;
        copy = *core.pending;
    }
    // Creates missing parent folders, writes a temporary sibling and renames it
    // over the entry, so a link in the file's place is replaced, not followed.
    if (!replace_file_atomically(core.path, serialize_window_state(copy)))
        return;
    // The copy is recorded, not the pending state, which may have moved on while the file was
    // being written.
    std::lock_guard lock(core.mutex);
    core.last_written = copy;
}

// Sleeps until a save is scheduled, then until the debounce has passed since the last change. It
// owns a share of the core, so the core stays alive as long as the thread runs.
void run_worker(std::shared_ptr<WindowStateCore> core)
{
    name_this_thread("tessoric-window-state");
    std::unique_lock lock(core->mutex);
    for (;;) {
        // Tested before the schedule, so a stop cuts the remaining debounce short and saves at
        // once.
        if (core->stop) {
            lock.unlock();
            save_window_state(*core);
            return;
        }
        if (!core->scheduled) {
            // Waiting gives up the lock; a wakeup without cause is harmless because the loop tests
            // everything again.
            core->changed.wait(lock);
            continue;
        }
        Duration waited = core->debounce; // no last change: the debounce counts as elapsed
        // With a 350 ms debounce and a change 100 ms ago, the wait below lasts 250 ms. Changes
        // during that wait move the last change forward, so the next round computes a new
        // remainder.
        if (core->last_change)
            waited = std::max(Duration::zero(), core->clock->now() - *core->last_change);
        if (waited >= core->debounce) {
            // The save takes the write lock and then this one, so keeping it here would break the
            // lock order and block the thread on itself.
            lock.unlock();
            save_window_state(*core);
            lock.lock();
            continue;
        }
        core->clock->wait_on(core->changed, lock, core->debounce - waited);
    }
}

struct Overlap {
    std::int64_t horizontal = 0;
    std::int64_t vertical = 0;
};

// Sums are 64-bit, so a position near the 32-bit limit plus a width cannot overflow. An area from
// 0 to 1920 and a window at 1900 with width 800 overlap by 20; a gap gives a negative number.
Overlap overlap(framework::Rect const& area, std::int64_t x, std::int64_t y, std::int64_t width,
                std::int64_t height)
{
    std::int64_t const left = area.position.x;
    std::int64_t const top = area.position.y;
    std::int64_t const right = left + area.size.width;
    std::int64_t const bottom = top + area.size.height;
    return {std::min(right, x + width) - std::max(left, x), std::min(bottom, y + height) - std::max(top, y)};
}

// Keeps [start, start + extent) inside [low, low + span) where it can; the
// start edge wins when the extent is larger.
std::int64_t fit_start(std::int64_t start, std::int64_t extent, std::int64_t low, std::int64_t span)
{
    // In a span of 1920 from 0, a window of 800 starting at 1500 moves to 1120. One of 2000 would
    // need -80, which is raised to 0.
    return std::max(low, std::min(start, std::max(low, low + span - extent)));
}

// Rounds to the nearest pixel and clamps before the cast: 800 at a ratio of 1.5 becomes 1200.
std::uint32_t scaled(std::uint32_t extent, double ratio)
{
    return static_cast<std::uint32_t>(
        std::clamp<long long>(std::llround(extent * ratio), 0, std::numeric_limits<std::uint32_t>::max()));
}

void default_placement(framework::Window& window)
{
    (void)window.set_inner_size_logical(default_size);
    (void)window.center();
}

std::optional<WindowState> read_saved(std::filesystem::path const& path)
{
    auto file = open_regular_file(path);
    if (!file)
        return std::nullopt;
    bool truncated = false;
    auto bytes = file->read_up_to(max_json_document_bytes, &truncated);
    // A document over the size limit is refused whole, since only its beginning was read.
    if (!bytes || truncated)
        return std::nullopt;
    return parse_window_state(*bytes);
}

} // namespace

std::string serialize_window_state(WindowState const& state)
{
    framework::Json document = framework::Json::object();
    document["x"] = state.x;
    document["y"] = state.y;
    document["width"] = state.width;
    document["height"] = state.height;
    document["maximized"] = state.maximized;
    if (state.scale_factor)
        document["scale_factor"] = *state.scale_factor;
    return document.dump(2);
}

std::optional<WindowState> parse_window_state(std::string_view bytes)
{
    auto document = parse_strict_json(bytes);
    if (!document || !document->is_object())
        return std::nullopt;
    auto const& object = *document;
    auto member = [&](char const* key) -> nlohmann::json const* {
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    };
    auto const* x = member("x");
    auto const* y = member("y");
    auto const* width = member("width");
    auto const* height = member("height");
    auto const* maximized = member("maximized");
    if (!x || !y || !width || !height || !maximized || !maximized->is_boolean())
        return std::nullopt;
    WindowState state;
    auto const sx = json_i32(*x);
    auto const sy = json_i32(*y);
    auto const w = json_u32(*width);
    auto const h = json_u32(*height);
    if (!sx || !sy || !w || !h)
        return std::nullopt;
    state.x = *sx;
    state.y = *sy;
    state.width = *w;
    state.height = *h;
    state.maximized = maximized->get<bool>();
    // Any number is accepted here; restore drops a factor outside the usable range without
    // refusing the geometry.
    if (auto const* scale = member("scale_factor"); scale && !scale->is_null()) {
        if (!scale->is_number())
            return std::nullopt;
        state.scale_factor = scale->get<double>();
    }
    return state;
}

// The clock is kept as a pointer, so it must outlive the saver and its worker. No thread starts
// until a change is scheduled.
WindowStateSaver::WindowStateSaver(std::filesystem::path path, std::chrono::milliseconds debounce, Clock& clock)
    : m_core(std::make_shared<WindowStateCore>())
{
    m_core->path = std::move(path);
    m_core->debounce = debounce;
    m_core->clock = &clock;
}

WindowStateSaver::~WindowStateSaver()
{
    flush();
}

void WindowStateSaver::save_now()
{
    save_window_state(*m_core);
}

void WindowStateSaver::on_window_geometry_changed(framework::Window& window, framework::WindowEvent const& event)
{
    // Each event hands over the values it carries and leaves the rest to be read from the window.
    // A close request saves at once, like destruction; other events are ignored.
    std::visit(
        [&](auto const& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, framework::Resized>)
                schedule_save(window, value.size, std::nullopt, std::nullopt);
            else if constexpr (std::is_same_v<T, framework::Moved>)
                schedule_save(window, std::nullopt, value.position, std::nullopt);
            else if constexpr (std::is_same_v<T, framework::ScaleFactorChanged>)
                schedule_save(window, value.inner_size, std::nullopt, value.scale_factor);
            else if constexpr (std::is_same_v<T, framework::Destroyed> ||
                               std::is_same_v<T, framework::CloseRequested>)
                save_now();
        },
        event);
}

void WindowStateSaver::schedule_save(framework::Window& window, std::optional<framework::PhysicalSize> size,
                                     std::optional<framework::PhysicalPosition> position,
                                     std::optional<double> scale)
{
    // Changes to a hidden window are not remembered, nor are those whose visibility cannot be
    // read.
    auto const visible = window.is_visible();
    if (!visible || !*visible)
        return;
    // A failed reading counts as not minimized, so the change is still considered.
    if (window.is_minimized().value_or(false))
        return;
    bool const maximized = window.is_maximized().value_or(false);
    if (!scale) {
        if (auto read = window.scale_factor())
            scale = *read;
    }
    scale = usable(scale);

    std::optional<WindowState> next;
    if (maximized) {
        // A maximized window goes on remembering its normal geometry.
        std::lock_guard lock(m_core->mutex);
        if (m_core->pending) {
            next = *m_core->pending;
            next->maximized = true;
        }
    }
    // Also reached by a maximized window when nothing is pending: with no normal geometry to keep,
    // the reported one is used.
    if (!next) {
        if (!position) {
            auto read = window.outer_position();
            if (!read)
                return;
            position = *read;
        }
        if (!size) {
            auto read = window.inner_size();
            if (!read)
                return;
            size = *read;
        }
        if (size->width == 0 || size->height == 0)
            return;
        // Both coordinates must lie below the limit: (-30000, 200) is still remembered.
        if (position->x < offscreen_limit && position->y < offscreen_limit)
            return;
        next = WindowState{position->x, position->y, clamp_width(size->width), clamp_height(size->height),
                           maximized, scale};
    }

    {
        std::lock_guard lock(m_core->mutex);
        // A repeated identical state leaves the debounce timer alone, and after flush nothing more
        // is accepted.
        if (m_core->stop || m_core->pending == next)
            return;
        m_core->pending = next;
        if (next == m_core->last_written) {
            // Back where the file already is: a pending write is called off.
            m_core->last_change.reset();
            m_core->scheduled = false;
            return;
        }
        m_core->last_change = m_core->clock->now();
        // Only the first change of a burst wakes the worker; while it sleeps out the debounce, it
        // finds the later times by itself.
        if (!m_core->scheduled) {
            m_core->scheduled = true;
            m_core->changed.notify_all();
        }
    }
    // Called with the scheduling lock released, because ensure_worker takes it inside the worker
    // lock.
    ensure_worker();
}

void WindowStateSaver::ensure_worker()
{
    bool start_failed = false;
    {
        std::lock_guard worker_lock(m_worker_mutex);
        if (m_worker)
            return;
        {
            // Flush sets stop before it takes the worker lock. So either stop is seen here, or the
            // thread is stored before flush collects it and gets joined.
            std::lock_guard lock(m_core->mutex);
            if (m_core->stop)
                return;
        }
        try {
            m_worker.emplace(run_worker, m_core);
        } catch (std::system_error const&) {
            // The failed construction leaves the worker empty, so the next change tries to start
            // it again. Until then each change is saved at once, without the debounce.
            start_failed = true;
        }
    }
    if (start_failed)
        save_window_state(*m_core);
}

void WindowStateSaver::flush()
{
    {
        // Setting stop under the lock keeps the worker from missing the signal between its test
        // and its wait.
        std::lock_guard lock(m_core->mutex);
        m_core->stop = true;
        m_core->changed.notify_all();
    }
    std::optional<std::thread> worker;
    {
        std::lock_guard worker_lock(m_worker_mutex);
        // Taking the thread out lets the join run without the worker lock. A second flush finds no
        // thread and goes on to the plain save below.
        worker.swap(m_worker);
    }
    if (worker && worker->joinable() && worker->get_id() != std::this_thread::get_id()) {
        worker->join(); // it saves before it ends
        return;
    }
    if (worker && worker->joinable())
        worker->detach(); // never the case: the worker holds the core, not the saver
    save_window_state(*m_core);
}

bool WindowStateSaver::restore(framework::Window& window)
{
    auto saved = read_saved(m_core->path);
    // A missing, unreadable or refused file and a zero extent all lead to the default placement,
    // not maximized.
    if (!saved || saved->width == 0 || saved->height == 0) {
        default_placement(window);
        return false;
    }
    std::uint32_t width = clamp_width(saved->width);
    std::uint32_t height = clamp_height(saved->height);
    auto const saved_scale = usable(saved->scale_factor);

    auto monitors = window.available_monitors();
    std::optional<framework::Monitor> chosen;
    if (monitors) {
        std::int64_t best = -1;
        for (auto const& monitor : *monitors) {
            auto const o = overlap(monitor.work_area, saved->x, saved->y, width, height);
            // The overlap must reach the minimum in both directions, so a thin strip along one
            // edge does not make a monitor eligible.
            if (o.horizontal < min_overlap || o.vertical < min_overlap)
                continue;
            // The larger shared area wins; on a tie the monitor listed later is taken.
            if (std::int64_t const weight = o.horizontal * o.vertical; weight >= best) {
                best = weight;
                chosen = monitor;
            }
        }
    }
    // Also covers a failed monitor query. The geometry is given up here, but the maximized flag is
    // still honoured.
    if (!chosen) {
        default_placement(window);
        return saved->maximized;
    }

    std::optional<double> scale;
    if (usable_scale(chosen->scale_factor)) {
        scale = chosen->scale_factor;
        // Keeps the apparent size across monitors: 1000 pixels saved at a scale of 1.0 become 1500
        // at 1.5. Differences within the tolerance change nothing.
        if (saved_scale && std::abs(*scale - *saved_scale) > scale_tolerance) {
            double const ratio = *scale / *saved_scale;
            width = clamp_width(scaled(width, ratio));
            height = clamp_height(scaled(height, ratio));
        }
    } else {
        scale = saved_scale;
    }

    auto const& area = chosen->work_area;
    // Fitting the work area comes last and may go below the usual minimum: an area 600 wide gives
    // a width of 600.
    if (area.size.width != 0)
        width = std::max<std::uint32_t>(1, std::min(width, area.size.width));
    if (area.size.height != 0)
        height = std::max<std::uint32_t>(1, std::min(height, area.size.height));
    // Uses the final size, so the far edge is fitted as it will really be.
    auto const x = static_cast<std::int32_t>(fit_start(saved->x, width, area.position.x, area.size.width));
    auto const y = static_cast<std::int32_t>(fit_start(saved->y, height, area.position.y, area.size.height));

    (void)window.set_outer_position({x, y});
    (void)window.set_inner_size({width, height});

    // Storing the adjusted placement as both pending and written means that restoring alone causes
    // no save. It also gives schedule_save the normal geometry to keep if the window is maximized
    // next.
    WindowState const restored{x, y, width, height, saved->maximized, scale};
    {
        std::lock_guard lock(m_core->mutex);
        m_core->pending = restored;
        m_core->last_written = restored;
        m_core->last_change.reset();
        m_core->scheduled = false;
    }
    return saved->maximized;
}

std::optional<WindowState> WindowStateSaver::pending() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->pending;
}

std::optional<WindowState> WindowStateSaver::last_written() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->last_written;
}

bool restore_window_state(WindowStateSaver& saver, framework::Window& window)
{
    return saver.restore(window);
}

} // namespace tessoric
