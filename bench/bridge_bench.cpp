// Command bridge round trip: a permitted command from page script to native code and back, against a
// bare script-message round trip with reply in the same page and the same run.
//
//   bridge_bench [calls, default 10000] [--flood N, default 100000]
//   bridge_bench --smoke        (200 calls and a flood of 1000: checks that the figures come out)
//
// The page awaits each call before the next and times them with performance.now(), in blocks of 100
// calls because its clock is coarse. It prints the median per-call time of each kind over the blocks
// and the ratio of the two (goal: at most 1.2). For finding where the bridge's extra time goes it also
// prints the native share of one call and two page-side variants.
//
// Then the page floods the bridge as a hostile page would: N listen calls at once, none awaited, then
// one emit of 1 MiB to them all. The bench samples the resident memory of this process (the program)
// and of its web process meanwhile and prints the program's growth against a fixed bound.
//
// Exit status: 0 when both goals are met (or, with --smoke, when the figures came out), 1 when a goal
// was missed, 2 when the run failed. Run it under a display and a session bus like the window tests:
//   (from the build folder) NO_AT_BRIDGE=1 dbus-run-session --config-file=../tests/support/session-bus.conf
//     -- xvfb-run -a ./bench/bridge_bench
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

#include <fmt/format.h>

#include "context/build_app_context.hpp"
#include "shell/app/command_dispatch.hpp"
#include "shell/app/os_plugin.hpp"
#include "shell/base/gobject_ptr.hpp"
#include "shell/base/json.hpp"
#include "shell/core/application.hpp"
#include "shell/core/webview_bridge.hpp"
#include "support/fake_desktop.hpp"
#include "support/proc_status.hpp"
#include "support/program_window.hpp"

namespace {

using shell::GCharPtr;
using shell::GObjectPtr;

constexpr double RATIO_GOAL = 1.2;
// The program's growth in resident memory while the page floods the bridge. Each refused listen call
// costs a few hundred bytes in flight; the bound leaves room for WebKit's own buffers and the 1 MiB emit.
constexpr double FLOOD_GROWTH_BOUND_MIB = 128;
constexpr unsigned TIME_LIMIT_SECONDS = 300;

// The bare handler lives in the page's own script world, next to the bridge's isolated one.
constexpr char BARE_HANDLER[] = "benchEcho";
constexpr char RESULT_HANDLER[] = "benchResult";
constexpr char ISOLATED_HANDLER[] = "benchIsoEcho";
// Runs in the bridge's world: answers a ping at once, or after a bare round trip from this world.
constexpr char ISOLATED_SCRIPT[] = R"((function () {
  const pong = (detail) => document.dispatchEvent(new CustomEvent('bench-iso-pong', { detail: detail }));
  document.addEventListener('bench-iso-ping', () => pong('x86_64'), true);
  document.addEventListener('bench-iso-post', () => window.webkit.messageHandlers.benchIsoEcho.postMessage('x86_64').then(pong), true);
})();)";

std::string bench_page(long calls, long flood)
{
    return fmt::format(R"(<!doctype html><html><head><title>bench</title></head><body><script>
'use strict';
const CALLS = {0};
const FLOOD = {3};
const WARM_UP = Math.min(1000, CALLS);
const BLOCK = Math.min(100, CALLS);
const post = (v) => window.webkit.messageHandlers.{1}.postMessage(JSON.stringify(v));
const bare = () => window.webkit.messageHandlers.{2}.postMessage('x86_64');
const bridge = () => window.zorvel.invoke('plugin:os|arch');
// For the breakdown: the bare round trip carrying the bridge's text both ways, without its events.
const bareJson = () => window.webkit.messageHandlers.{2}
  .postMessage(location.href + '\ntoken\n' + JSON.stringify({{ id: 1, cmd: 'plugin:os|arch' }}) + '\n' + JSON.stringify({{}}))
  .then((reply) => JSON.parse(reply));
// For the breakdown: the bridge's page-side work (JSON both ways, two DOM events) with no message at all,
// all in this world.
let localResolve = null;
document.addEventListener('bench-invoke', (e) => {{
  const message = location.href + '\ntoken\n' + e.detail;
  const id = JSON.parse(e.detail.slice(0, e.detail.indexOf('\n'))).id;
  document.dispatchEvent(new CustomEvent('bench-reply', {{ detail: JSON.stringify({{ id: id, ok: message.length > 0, value: 'x86_64' }}) }}));
}}, true);
document.addEventListener('bench-reply', (e) => {{ const r = JSON.parse(e.detail); localResolve(r.value); }}, true);
const pageOnly = () => new Promise((resolve) => {{
  localResolve = resolve;
  document.dispatchEvent(new CustomEvent('bench-invoke', {{ detail: JSON.stringify({{ id: 1, cmd: 'plugin:os|arch' }}) + '\n' + JSON.stringify({{}}) }}));
}});
// For the breakdown: the isolation's steps. Events to the bridge's world and back, and the same with a
// bare round trip from that world in between.
let isoResolve = null;
document.addEventListener('bench-iso-pong', (e) => {{ if (isoResolve) isoResolve(e.detail); }}, true);
const isoEvents = () => new Promise((resolve) => {{ isoResolve = resolve; document.dispatchEvent(new CustomEvent('bench-iso-ping')); }});
const isoBare = () => new Promise((resolve) => {{ isoResolve = resolve; document.dispatchEvent(new CustomEvent('bench-iso-post')); }});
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
// A call that never settles ends the run with its kind's name rather than the time limit.
function watched(name, call) {{
  return () => {{
    let timer;
    const late = new Promise((_, reject) => {{ timer = setTimeout(() => reject(new Error(name + ' call never settled')), 10000); }});
    return Promise.race([call(), late]).finally(() => clearTimeout(timer));
  }};
}}
function stats(perCall) {{
  const n = perCall.length;
  const sorted = Float64Array.from(perCall).sort();
  return {{ median: (sorted[(n - 1) >> 1] + sorted[n >> 1]) / 2, mean: perCall.reduce((a, b) => a + b, 0) / n,
           p90: sorted[Math.floor(n * 0.9)], blocks: n }};
}}
(async () => {{
  // The first load can come before the bench's script for the bridge's world; a reload brings it.
  let ready = false;
  isoResolve = () => {{ ready = true; }};
  document.dispatchEvent(new CustomEvent('bench-iso-ping'));
  if (!ready) {{
    const reloads = Number(sessionStorage.getItem('reloads') || '0');
    if (reloads >= 3) throw new Error("the bench's script for the bridge's world never came");
    sessionStorage.setItem('reloads', String(reloads + 1));
    location.reload();
    return;
  }}
  const arch = await bridge();
  const echoed = await bare();
  for (let i = 0; i < WARM_UP; i++) {{ await bare(); await bridge(); }}
  const bareTimes = [];
  const bridgeTimes = [];
  const bareJsonTimes = [];
  const pageOnlyTimes = [];
  const isoEventsTimes = [];
  const isoBareTimes = [];
  for (let b = 0; b < Math.max(1, Math.floor(CALLS / BLOCK)); b++) {{
    bareTimes.push(await block(watched('bare', bare)));
    bridgeTimes.push(await block(watched('bridge', bridge)));
    bareJsonTimes.push(await block(watched('bareJson', bareJson)));
    pageOnlyTimes.push(await block(watched('pageOnly', pageOnly)));
    isoEventsTimes.push(await block(watched('isoEvents', isoEvents)));
    isoBareTimes.push(await block(watched('isoBare', isoBare)));
  }}
  await post({{ phase: 'timing', ok: true, calls: bareTimes.length * BLOCK, warmUp: WARM_UP, arch: arch, echoed: echoed, resolution: resolution(),
         bare: stats(bareTimes), bridge: stats(bridgeTimes), bareJson: stats(bareJsonTimes),
         pageOnly: stats(pageOnlyTimes), isoEvents: stats(isoEventsTimes), isoBare: stats(isoBareTimes) }});
  // The flood: every call at once, as a hostile page would make them.
  await post({{ phase: 'flood-start' }});
  const started = performance.now();
  const calls = [];
  for (let i = 0; i < FLOOD; i++) calls.push(window.zorvel.invoke('plugin:event|listen', {{ event: 'flood' }}));
  const settled = await Promise.allSettled(calls);
  let delivered = 0;
  await window.zorvel.event.listen('flood-end', () => {{ delivered += 1; }}).catch(() => null);
  const emitted = await window.zorvel.event.emit('flood', 'x'.repeat(1024 * 1024)).then(() => 'ok', (e) => e.message);
  const taken = settled.filter((r) => r.status === 'fulfilled').length;
  const refusal = settled.find((r) => r.status === 'rejected');
  await post({{ phase: 'flood', ok: true, flood: FLOOD, taken: taken, refused: FLOOD - taken,
               refusal: refusal ? refusal.reason.message : null, emitted: emitted,
               seconds: (performance.now() - started) / 1000 }});
}})().catch((e) => post({{ ok: false, error: String(e && e.message || e) }}));
</script></body></html>)",
                       calls, RESULT_HANDLER, BARE_HANDLER, flood);
}

struct Outcome {
    bool smoke{false};
    bool ratio_met{false};
    bool memory_met{false};
    bool timed{false};
    bool flooded{false};
    // Resident memory in KiB, sampled while the flood runs.
    long program_before_kib{0};
    long program_peak_kib{0};
    long web_before_kib{0};
    long web_peak_kib{0};
    guint sampler{0};
};

// The bare round trip: the reply carries the message's own text back, as the bridge's reply carries a
// string. A message in the bridge's form gets a reply in the bridge's form, for the page to parse.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    GCharPtr text{jsc_value_to_string(value)};
    bool const wrapped = std::strchr(text.get(), '\n') != nullptr;
    auto answer = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(
        jsc_value_get_context(value), wrapped ? R"({"id":1,"ok":true,"value":"x86_64"})" : text.get()));
    webkit_script_message_reply_return_value(reply, answer.get());
    return TRUE;
}

gboolean quit_loop(gpointer)
{
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// The resident set of a process, in KiB, from /proc/<pid>/status (VmRSS).
long resident_kib(std::string const& pid)
{
    return test_support::proc_status_field(pid, "VmRSS").value_or(0);
}

// The web processes this program started: children named WebKitWebProcess.
long web_resident_kib()
{
    long total = 0;
    std::string const parent = std::to_string(::getpid());
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator{"/proc", error}) {
        std::string const pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat{entry.path() / "stat"};
        std::string text;
        std::getline(stat, text);
        // pid (comm) state ppid ...
        auto close = text.rfind(')');
        if (close == std::string::npos || text.find("(WebKitWebProces") == std::string::npos)
            continue;
        std::string const rest = text.substr(close + 2);
        std::string const ppid = rest.substr(2, rest.find(' ', 2) - 2);
        if (ppid == parent)
            total += resident_kib(pid);
    }
    return total;
}

gboolean sample_memory(gpointer data)
{
    auto* outcome = static_cast<Outcome*>(data);
    outcome->program_peak_kib = std::max(outcome->program_peak_kib, resident_kib("self"));
    outcome->web_peak_kib = std::max(outcome->web_peak_kib, web_resident_kib());
    return G_SOURCE_CONTINUE;
}

void print_timing(shell::JsonValue const& result, Outcome& outcome)
{
    auto const bare = result.value("bare", shell::JsonValue::object());
    auto const bridge = result.value("bridge", shell::JsonValue::object());
    // Page times are in milliseconds; printed in microseconds.
    auto micros = [](shell::JsonValue const& stats, char const* key) { return stats.value(key, NAN) * 1000.0; };
    double const bare_median = micros(bare, "median");
    double const bridge_median = micros(bridge, "median");
    double const ratio = bridge_median / bare_median;
    outcome.ratio_met = ratio <= RATIO_GOAL;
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
    fmt::print("bare + bridge's text:  median {:.1f} us, mean {:.1f} us (breakdown only: its JSON both ways)\n",
               micros(bare_json, "median"), micros(bare_json, "mean"));
    auto const page_only = result.value("pageOnly", shell::JsonValue::object());
    fmt::print(
        "page-side work alone:  median {:.1f} us, mean {:.1f} us (breakdown only: JSON and events, no message)\n",
        micros(page_only, "median"), micros(page_only, "mean"));
    auto const iso_events = result.value("isoEvents", shell::JsonValue::object());
    fmt::print("events between worlds: median {:.1f} us, mean {:.1f} us (breakdown only: there and back, no message)\n",
               micros(iso_events, "median"), micros(iso_events, "mean"));
    auto const iso_bare = result.value("isoBare", shell::JsonValue::object());
    fmt::print("isolated bare trip:    median {:.1f} us, mean {:.1f} us (breakdown only: events between worlds and a "
               "bare round trip from the bridge's world; ratio {:.3f})\n",
               micros(iso_bare, "median"), micros(iso_bare, "mean"), micros(iso_bare, "median") / bare_median);
    fmt::print("ratio of medians:      {:.3f} (goal <= {})\n", ratio, RATIO_GOAL);
    fmt::print("ratio goal:            {}\n", outcome.ratio_met ? "met" : "MISSED");
}

void print_flood(shell::JsonValue const& result, Outcome& outcome)
{
    auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
    double const growth = mib(outcome.program_peak_kib - outcome.program_before_kib);
    outcome.memory_met = growth <= FLOOD_GROWTH_BOUND_MIB;
    fmt::print("flood:                 {} listen calls at once in {:.1f} s: {} taken, {} refused ({})\n",
               result.value("flood", 0L), result.value("seconds", NAN), result.value("taken", 0L),
               result.value("refused", 0L), result.value("refusal", shell::JsonValue{}).dump());
    fmt::print("emit of 1 MiB to them: {}\n", result.value("emitted", shell::JsonValue{}).dump());
    fmt::print("program memory:        {:.1f} MiB before, peak {:.1f} MiB, growth {:.1f} MiB (bound {} MiB)\n",
               mib(outcome.program_before_kib), mib(outcome.program_peak_kib), growth, FLOOD_GROWTH_BOUND_MIB);
    fmt::print("web process memory:    {:.1f} MiB before, peak {:.1f} MiB (not bounded here)\n",
               mib(outcome.web_before_kib), mib(outcome.web_peak_kib));
    fmt::print("memory goal:           {}\n", outcome.memory_met ? "met" : "MISSED");
}

gboolean on_result(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* outcome = static_cast<Outcome*>(data);
    GCharPtr text{jsc_value_to_string(value)};
    auto const result = shell::JsonValue::parse(text.get(), nullptr, false);
    std::string const phase = result.is_object() ? result.value("phase", "") : "";
    bool done = true;
    if (!result.is_object() || !result.value("ok", phase == "flood-start")) {
        fmt::print(stderr, "the page failed: {}\n", text.get());
    } else if (phase == "timing") {
        outcome->timed = true;
        print_timing(result, *outcome);
        done = false;
    } else if (phase == "flood-start") {
        outcome->program_before_kib = outcome->program_peak_kib = resident_kib("self");
        outcome->web_before_kib = outcome->web_peak_kib = web_resident_kib();
        outcome->sampler = g_timeout_add(20, sample_memory, outcome);
        done = false;
    } else if (phase == "flood") {
        g_source_remove(outcome->sampler);
        sample_memory(outcome);
        outcome->flooded = true;
        print_flood(result, *outcome);
    }
    std::fflush(stdout);
    auto answer = GObjectPtr<JSCValue>::adopt(jsc_value_new_null(jsc_value_get_context(value)));
    webkit_script_message_reply_return_value(reply, answer.get());
    if (done)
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
WebKitWebView* webview_of_window(std::string const& title)
{
    WebKitWebView* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        char const* window_title = gtk_window_get_title(window);
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (window_title && title == window_title && child && WEBKIT_IS_WEB_VIEW(child))
            found = WEBKIT_WEB_VIEW(child);
    }
    g_list_free(windows);
    return found;
}

// Native share of one bridge call, timed in this process with a fine clock: the same steps the bridge
// takes for the page's request, without the page or the IPC around them.
struct NativeShare {
    double url_parse_us{0};
    double dispatch_us{0};
    double endpoint_us{0};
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
    std::string const posted = page_url + "\ntoken\n" + R"({"id":1,"cmd":"plugin:os|arch"})" + "\n{}";
    auto const url = shell::ParsedUrl::parse(page_url);
    NativeShare share;
    if (!url)
        return share;
    share.url_parse_us = micros_per_call(calls, [&] { (void)shell::ParsedUrl::parse(page_url); });
    share.dispatch_us = micros_per_call(
        calls, [&] { (void)shell::dispatch_command(app, "plugin:os|arch", shell::JsonValue::object(), caller, *url); });
    shell::BridgeEndpoint endpoint{app, "main", "main"};
    share.endpoint_us = micros_per_call(calls, [&] { (void)endpoint.answer(posted); });
    return share;
}

}  // namespace

int main(int argc, char** argv)
{
    long calls = 10000;
    long flood = 100000;
    bool smoke = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view const arg = argv[i];
        if (arg == "--smoke") {
            smoke = true;
            calls = 200;
            flood = 1000;
        } else if (arg == "--flood" && i + 1 < argc) {
            flood = std::strtol(argv[++i], nullptr, 10);
        } else {
            calls = std::strtol(argv[i], nullptr, 10);
        }
    }
    if (calls < 1 || flood < 1) {
        fmt::print(stderr, "usage: bridge_bench [calls] [--flood N] | --smoke\n");
        return 2;
    }
    // The webview's data folders go to a temporary desktop, not the user's.
    test_support::FakeDesktop::shared();
    std::optional<test_support::PageServer> server{
        std::in_place, std::map<std::string, std::string>{{"index.html", bench_page(calls, flood)}}};

    auto context = build_app_context(make_empty_asset_table());
    if (!context) {
        fmt::print(stderr, "cannot build the application context: {}\n", context.error().text());
        return 2;
    }
    Outcome outcome{.smoke = smoke};
    auto app =
        shell::Builder{}
            .plugin(std::make_unique<shell::OsPlugin>())
            .setup([&outcome, calls](shell::Application& app) -> shell::Result<void> {
                auto const& settings = app.config().windows.front();
                auto const share = native_share(app.handle(), app.config().frontend_location.href(), calls);
                fmt::print("native share per call: URL parse {:.1f} us, access check and command {:.1f} us, "
                           "whole answer (split, head, limits, cached URL, command, reply) {:.1f} us\n",
                           share.url_parse_us, share.dispatch_us, share.endpoint_us);
                auto builder = app.window_builder(settings);
                if (!builder)
                    return std::unexpected{builder.error()};
                if (auto created = app.create_window(std::move(*builder)); !created)
                    return created;
                WebKitWebView* webview = webview_of_window(settings.title.value_or("zorvel"));
                if (!webview)
                    return shell::fail("the bench cannot find the window's webview");
                WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webview);
                // Connect before registering, so no message arrives unhandled.
                g_signal_connect(content, "script-message-with-reply-received::benchEcho", G_CALLBACK(on_bare_message),
                                 nullptr);
                webkit_user_content_manager_register_script_message_handler_with_reply(content, BARE_HANDLER, nullptr);
                g_signal_connect(content, "script-message-with-reply-received::benchResult", G_CALLBACK(on_result),
                                 &outcome);
                webkit_user_content_manager_register_script_message_handler_with_reply(content, RESULT_HANDLER,
                                                                                       nullptr);
                // The isolation's own steps, for the breakdown: a bare round trip from the bridge's
                // world, and events between the worlds. A page loaded before this script reloads.
                g_signal_connect(content, "script-message-with-reply-received::benchIsoEcho",
                                 G_CALLBACK(on_bare_message), nullptr);
                webkit_user_content_manager_register_script_message_handler_with_reply(content, ISOLATED_HANDLER,
                                                                                       shell::BRIDGE_WORLD);
                WebKitUserScript* script = webkit_user_script_new_for_world(
                    ISOLATED_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                    shell::BRIDGE_WORLD, nullptr, nullptr);
                webkit_user_content_manager_add_script(content, script);
                webkit_user_script_unref(script);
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
        if (!outcome.timed || !outcome.flooded)
            std::exit(2);
        std::exit(outcome.smoke || (outcome.ratio_met && outcome.memory_met) ? 0 : 1);
    });
}
