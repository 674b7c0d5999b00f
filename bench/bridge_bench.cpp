// Command bridge round trip: a permitted command from page script to native code and back, against a
// bare script-message round trip with reply in the same page and the same run.
//
//   bridge_bench [calls, default 10000]
//
// The page awaits each call before the next and times them with performance.now(), in blocks of 100
// calls because its clock is coarse. It prints the median per-call time of each kind over the blocks
// and the ratio of the two (goal: at most 1.2; exit status 1 when missed, 2 when the run failed).
// For finding where the bridge's extra time goes it also prints the native share of one call and two
// page-side variants. Run it under a display and a session bus like the window tests:
//   xvfb-run -a dbus-run-session -- ./bench/bridge_bench
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "context/build_app_context.hpp"
#include "shell/app/command_dispatch.hpp"
#include "shell/app/os_plugin.hpp"
#include "shell/base/gobject_ptr.hpp"
#include "shell/base/json.hpp"
#include "shell/core/application.hpp"
#include "support/fake_desktop.hpp"
#include "support/program_window.hpp"

namespace {

using shell::GCharPtr;
using shell::GObjectPtr;

constexpr double RATIO_GOAL = 1.2;
constexpr unsigned TIME_LIMIT_SECONDS = 300;

// The bare handler lives in the page's own script world, next to the bridge's isolated one.
constexpr char BARE_HANDLER[] = "benchEcho";
constexpr char RESULT_HANDLER[] = "benchResult";

std::string bench_page(long calls)
{
    return fmt::format(R"(<!doctype html><html><head><title>bench</title></head><body><script>
'use strict';
const CALLS = {0};
const WARM_UP = Math.min(1000, CALLS);
const BLOCK = Math.min(100, CALLS);
const post = (v) => window.webkit.messageHandlers.{1}.postMessage(JSON.stringify(v));
const bare = () => window.webkit.messageHandlers.{2}.postMessage('x86_64');
const bridge = () => window.zorvel.invoke('plugin:os|arch');
// For the breakdown: the bare round trip carrying the bridge's JSON wrapping both ways, without its events.
const bareJson = () => window.webkit.messageHandlers.{2}
  .postMessage({{ request: JSON.stringify({{ id: 1, cmd: 'plugin:os|arch', args: {{}} }}), url: location.href }})
  .then((reply) => JSON.parse(reply));
// For the breakdown: the bridge's page-side work (JSON both ways, two DOM events) with no message at all,
// all in this world.
let localResolve = null;
document.addEventListener('bench-invoke', (e) => {{
  const id = JSON.parse(e.detail).id;
  const wrapped = JSON.stringify({{ request: e.detail, url: window.location.href }});
  document.dispatchEvent(new CustomEvent('bench-reply', {{ detail: JSON.stringify({{ id: id, ok: wrapped.length > 0, value: 'x86_64' }}) }}));
}}, true);
document.addEventListener('bench-reply', (e) => {{ const r = JSON.parse(e.detail); localResolve(r.value); }}, true);
const pageOnly = () => new Promise((resolve) => {{
  localResolve = resolve;
  document.dispatchEvent(new CustomEvent('bench-invoke', {{ detail: JSON.stringify({{ id: 1, cmd: 'plugin:os|arch', args: {{}} }}) }}));
}});
// The smallest step performance.now() takes here, so the medians can be read against it.
function resolution() {{
  let best = Infinity;
  for (let i = 0; i < 200; i++) {{
    const a = performance.now();
    let b = performance.now();
    while (b === a) b = performance.now();
    best = Math.min(best, b - a);
  }}
  return best;
}}
// performance.now() is coarse in this engine (a millisecond), far above one round trip, so each sample
// is the mean of a block of consecutive calls. Blocks of the different kinds alternate, so that a change
// in the machine's load during the run falls on all alike.
async function block(call) {{
  const start = performance.now();
  for (let i = 0; i < BLOCK; i++) await call();
  return (performance.now() - start) / BLOCK;
}}
function stats(perCall) {{
  const n = perCall.length;
  const sorted = Float64Array.from(perCall).sort();
  return {{ median: (sorted[(n - 1) >> 1] + sorted[n >> 1]) / 2, mean: perCall.reduce((a, b) => a + b, 0) / n,
           p90: sorted[Math.floor(n * 0.9)], blocks: n }};
}}
(async () => {{
  const arch = await bridge();
  const echoed = await bare();
  for (let i = 0; i < WARM_UP; i++) {{ await bare(); await bridge(); }}
  const bareTimes = [];
  const bridgeTimes = [];
  const bareJsonTimes = [];
  const pageOnlyTimes = [];
  for (let b = 0; b < Math.max(1, Math.floor(CALLS / BLOCK)); b++) {{
    bareTimes.push(await block(bare));
    bridgeTimes.push(await block(bridge));
    bareJsonTimes.push(await block(bareJson));
    pageOnlyTimes.push(await block(pageOnly));
  }}
  post({{ ok: true, calls: bareTimes.length * BLOCK, warmUp: WARM_UP, arch: arch, echoed: echoed, resolution: resolution(),
         bare: stats(bareTimes), bridge: stats(bridgeTimes), bareJson: stats(bareJsonTimes),
         pageOnly: stats(pageOnlyTimes) }});
}})().catch((e) => post({{ ok: false, error: String(e && e.message || e) }}));
</script></body></html>)",
                       calls, RESULT_HANDLER, BARE_HANDLER);
}

struct Outcome {
    bool goal_met{false};
    bool finished{false};
};

// The bare round trip: the reply carries the message's own text back, as the bridge's reply carries a string.
// An object message (the bridge's wrapping) is answered with its `request` text, which the page parses.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    GObjectPtr<JSCValue> request;
    if (jsc_value_is_object(value))
        request = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "request"));
    GCharPtr text{jsc_value_to_string(request ? request.get() : value)};
    auto answer = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(value), text.get()));
    webkit_script_message_reply_return_value(reply, answer.get());
    return TRUE;
}

gboolean quit_loop(gpointer)
{
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

gboolean on_result(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* outcome = static_cast<Outcome*>(data);
    outcome->finished = true;
    GCharPtr text{jsc_value_to_string(value)};
    auto const result = shell::JsonValue::parse(text.get(), nullptr, false);
    if (!result.is_object() || !result.value("ok", false)) {
        fmt::print(stderr, "the page failed: {}\n", text.get());
    } else {
        auto const bare = result.value("bare", shell::JsonValue::object());
        auto const bridge = result.value("bridge", shell::JsonValue::object());
        // Page times are in milliseconds; printed in microseconds.
        auto micros = [](shell::JsonValue const& stats, char const* key) { return stats.value(key, NAN) * 1000.0; };
        double const bare_median = micros(bare, "median");
        double const bridge_median = micros(bridge, "median");
        double const ratio = bridge_median / bare_median;
        outcome->goal_met = ratio <= RATIO_GOAL;
        fmt::print("calls of each kind:    {} in {} alternating blocks, after {} warm-up calls of each\n",
                   result.value("calls", 0L), bare.value("blocks", 0L), result.value("warmUp", 0L));
        fmt::print("plugin:os|arch answer: {}; bare echo: {}\n", result.value("arch", shell::JsonValue{}).dump(),
                   result.value("echoed", shell::JsonValue{}).dump());
        fmt::print("timer resolution:      {:.1f} us\n", micros(result, "resolution"));
        fmt::print("bare round trip:       median {:.1f} us, mean {:.1f} us, p90 of blocks {:.1f} us\n", bare_median,
                   micros(bare, "mean"), micros(bare, "p90"));
        fmt::print("bridge round trip:     median {:.1f} us, mean {:.1f} us, p90 of blocks {:.1f} us\n", bridge_median,
                   micros(bridge, "mean"), micros(bridge, "p90"));
        auto const bare_json = result.value("bareJson", shell::JsonValue::object());
        fmt::print("bare + bridge's JSON:  median {:.1f} us, mean {:.1f} us (breakdown only)\n",
                   micros(bare_json, "median"), micros(bare_json, "mean"));
        auto const page_only = result.value("pageOnly", shell::JsonValue::object());
        fmt::print("page-side work alone:  median {:.1f} us, mean {:.1f} us (breakdown only: JSON and events, no message)\n",
                   micros(page_only, "median"), micros(page_only, "mean"));
        fmt::print("ratio of medians:      {:.3f} (goal <= {})\n", ratio, RATIO_GOAL);
        fmt::print("goal:                  {}\n", outcome->goal_met ? "met" : "MISSED");
    }
    std::fflush(stdout);
    auto done = GObjectPtr<JSCValue>::adopt(jsc_value_new_null(jsc_value_get_context(value)));
    webkit_script_message_reply_return_value(reply, done.get());
    g_idle_add(quit_loop, nullptr);
    return TRUE;
}

gboolean on_time_limit(gpointer)
{
    fmt::print(stderr, "no result from the page within {} s\n", TIME_LIMIT_SECONDS);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// The shell keeps the webview to itself; the bench finds it as the child of the one top-level window.
WebKitUserContentManager* content_manager_of_window(std::string const& title)
{
    WebKitUserContentManager* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        char const* window_title = gtk_window_get_title(window);
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (window_title && title == window_title && child && WEBKIT_IS_WEB_VIEW(child))
            found = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(child));
    }
    g_list_free(windows);
    return found;
}

// Native share of one bridge call, timed in this process with a fine clock: the same steps the bridge
// takes for the page's request, without the page or the IPC around them.
struct NativeShare {
    double url_parse_us{0};
    double dispatch_us{0};
    double json_us{0};
};

template <typename Fn>
double micros_per_call(long calls, Fn&& fn)
{
    auto const start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i)
        fn();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
           static_cast<double>(calls);
}

NativeShare native_share(shell::ApplicationHandle const& app, std::string const& page_url, long calls)
{
    shell::CommandCaller const caller{"main", "main"};
    std::string const request = R"({"id":1,"cmd":"plugin:os|arch","args":{}})";
    std::string const message = shell::JsonValue{{"request", request}, {"url", page_url}}.dump();
    auto const url = shell::ParsedUrl::parse(page_url);
    NativeShare share;
    if (!url)
        return share;
    share.url_parse_us = micros_per_call(calls, [&] { (void)shell::ParsedUrl::parse(page_url); });
    share.dispatch_us = micros_per_call(
        calls, [&] { (void)shell::dispatch_command(app, "plugin:os|arch", shell::JsonValue::object(), caller, *url); });
    share.json_us = micros_per_call(calls, [&] {
        auto outer = shell::JsonValue::parse(message, nullptr, false);
        auto inner = shell::JsonValue::parse(outer["request"].get<std::string>(), nullptr, false);
        (void)shell::JsonValue{{"id", inner["id"]}, {"ok", true}, {"value", "x86_64"}}.dump();
    });
    return share;
}

}  // namespace

int main(int argc, char** argv)
{
    long const calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    if (calls < 1) {
        fmt::print(stderr, "usage: bridge_bench [calls]\n");
        return 2;
    }
    // The webview's data folders go to a temporary desktop, not the user's.
    test_support::FakeDesktop::shared();
    std::optional<test_support::PageServer> server{std::in_place,
                                                   std::map<std::string, std::string>{{"index.html", bench_page(calls)}}};

    auto context = build_app_context(make_empty_asset_table());
    if (!context) {
        fmt::print(stderr, "cannot build the application context: {}\n", context.error().text());
        return 2;
    }
    Outcome outcome;
    auto app = shell::Builder{}
                   .plugin(std::make_unique<shell::OsPlugin>())
                   .setup([&outcome, calls](shell::Application& app) -> shell::Result<void> {
                       auto const& settings = app.config().windows.front();
                       auto const share = native_share(app.handle(), app.config().frontend_location.href(), calls);
                       fmt::print("native share per call: URL parse {:.1f} us, access check and command {:.1f} us, "
                                  "JSON in and out {:.1f} us\n",
                                  share.url_parse_us, share.dispatch_us, share.json_us);
                       auto builder = app.window_builder(settings);
                       if (!builder)
                           return std::unexpected{builder.error()};
                       if (auto created = app.create_window(std::move(*builder)); !created)
                           return created;
                       WebKitUserContentManager* content =
                           content_manager_of_window(settings.title.value_or("zorvel"));
                       if (!content)
                           return shell::fail("the bench cannot find the window's webview");
                       // Connect before registering, so no message arrives unhandled.
                       g_signal_connect(content, "script-message-with-reply-received::benchEcho",
                                        G_CALLBACK(on_bare_message), nullptr);
                       webkit_user_content_manager_register_script_message_handler_with_reply(content, BARE_HANDLER,
                                                                                             nullptr);
                       g_signal_connect(content, "script-message-with-reply-received::benchResult", G_CALLBACK(on_result),
                                        &outcome);
                       webkit_user_content_manager_register_script_message_handler_with_reply(content, RESULT_HANDLER,
                                                                                             nullptr);
                       g_timeout_add_seconds(TIME_LIMIT_SECONDS, on_time_limit, nullptr);
                       return {};
                   })
                   .build(std::move(*context));
    if (!app) {
        fmt::print(stderr, "cannot build the application: {}\n", app.error().error.text());
        return 2;
    }
    app->run([&outcome, &server](shell::ApplicationHandle const&, shell::RunEvent event) {
        if (event != shell::RunEvent::Exit)
            return;
        // The loop ends the process without unwinding main: stop the page server first.
        server.reset();
        std::exit(!outcome.finished ? 2 : outcome.goal_met ? 0 : 1);
    });
}
