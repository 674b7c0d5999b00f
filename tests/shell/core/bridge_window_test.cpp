// The command bridge in a real WebKit window: which pages may call which commands, and what they get.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fmt/format.h>

#include <cctype>
#include <thread>

#include "support/fake_desktop.hpp"
#include "support/program_window.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeDesktop;
using test_support::PageServer;
using test_support::ProgramWindow;

std::string const OTHER_ORIGIN = "http://localhost:" + std::to_string(ZORVEL_TEST_PAGE_PORT);

// The os plugin's answers for this machine, from what the kernel reports: {"ok":"x86_64"} and
// {"ok":"linux"} on a PC.
utsname machine_names()
{
    utsname names{};
    EXPECT_EQ(::uname(&names), 0);
    return names;
}

std::string arch_answer()
{
    return R"({"ok":")" + std::string{machine_names().machine} + R"("})";
}

std::string platform_answer()
{
    std::string system{machine_names().sysname};
    for (char& c : system)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return R"({"ok":")" + system + R"("})";
}

class Bridge : public testing::Test {
protected:
    void SetUp() override { FakeDesktop::shared().clear_launches(); }
};

TEST_F(Bridge, ChatPageCallsPermittedCommandsAndGetsExactErrors)
{
    PageServer server{
        {{"index.html", test_support::report_page("call('arch', 'plugin:os|arch');\n"
                                                  "call('platform', 'plugin:os|platform');\n"
                                                  "call('hostname', 'plugin:os|hostname');\n"
                                                  "call('upper', 'plugin:os|Arch');\n"
                                                  "call('blank', 'plugin:os|arch ');\n"
                                                  "call('own', 'capture_window');\n"
                                                  "call('dialog', 'plugin:dialog|message', {message: 'x'});\n"
                                                  "call('version', 'plugin:app|version');")}}};
    ProgramWindow program{"zorvel_test_window"};
    EXPECT_EQ(server.wait_for_report("arch"), arch_answer());
    EXPECT_EQ(server.wait_for_report("platform"), platform_answer());
    EXPECT_EQ(server.wait_for_report("hostname"),
              R"({"error":"Command plugin:os|hostname not allowed by ACL","isError":true})");
    EXPECT_EQ(server.wait_for_report("upper"),
              R"({"error":"Command plugin:os|Arch not allowed by ACL","isError":true})");
    EXPECT_EQ(server.wait_for_report("blank"),
              R"({"error":"Command plugin:os|arch  not allowed by ACL","isError":true})");
    EXPECT_EQ(server.wait_for_report("own"), R"({"error":"Command capture_window not found","isError":true})");
    EXPECT_EQ(server.wait_for_report("dialog"),
              R"({"error":"Command plugin:dialog|message not allowed by ACL","isError":true})");
    EXPECT_EQ(server.wait_for_report("version"), R"({"ok":"1.3.2"})");
}

TEST_F(Bridge, PageScriptsCannotReachTheNativeHandler)
{
    PageServer server{
        {{"index.html",
          test_support::report_page(
              "try { window.webkit.messageHandlers.zorvel.postMessage('{}'); report('direct', 'posted'); }\n"
              "catch (e) { report('direct', 'refused'); }\n"
              "report('members', Object.keys(window.zorvel).sort());")}}};
    ProgramWindow program{"zorvel_test_window"};
    EXPECT_EQ(server.wait_for_report("direct"), R"("refused")");
    EXPECT_EQ(server.wait_for_report("members"),
              R"(["deepLink","dialog","event","invoke","opener","os","store","updater"])");
}

TEST_F(Bridge, PageOfAnotherOriginAfterNavigationIsRefused)
{
    PageServer server{
        {{"index.html", test_support::report_page("call('before', 'plugin:os|arch');\n"
                                                  "setTimeout(() => { location.href = '" +
                                                  OTHER_ORIGIN + "/other.html'; }, 500);")},
         {"other.html", test_support::report_page("call('after', 'plugin:os|arch');\n"
                                                  "call('after_group_b', 'plugin:deep-link|get_current');")}}};
    ProgramWindow program{"zorvel_test_window"};
    EXPECT_EQ(server.wait_for_report("before"), arch_answer());
    EXPECT_EQ(server.wait_for_report("after"),
              R"({"error":"Command plugin:os|arch not allowed by ACL","isError":true})");
    EXPECT_EQ(server.wait_for_report("after_group_b"),
              R"({"error":"Command plugin:deep-link|get_current not allowed by ACL","isError":true})");
}

// Sends a call text past the page API, as any script of the page can, and reports the reply for its id.
constexpr char RAW_CALL_SCRIPT[] = R"(
function rawCall(key, id, text) {
  const onReply = (e) => {
    let r;
    try { r = JSON.parse(e.detail); } catch (x) { return; }
    if (r.id !== id && !(id === null && r.id === null)) return;
    document.removeEventListener('zorvel-bridge-reply', onReply, true);
    report(key, r.ok ? {ok: r.value} : {error: r.error});
  };
  document.addEventListener('zorvel-bridge-reply', onReply, true);
  document.dispatchEvent(new CustomEvent('zorvel-bridge-invoke', {detail: text}));
}
function nested(depth) { let v = []; for (let i = 1; i < depth; i++) v = [v]; return v; }
const MiB = 1024 * 1024;
)";

TEST_F(Bridge, DeeplyNestedCallsAreRefusedAndTheProgramGoesOn)
{
    PageServer server{
        {{"index.html", test_support::report_page(
                            std::string{RAW_CALL_SCRIPT} +
                            "const deep = '['.repeat(1e5) + ']'.repeat(1e5);\n"
                            "rawCall('deep_args', 9001, '{\"id\":9001,\"cmd\":\"plugin:os|arch\"}\\n' + deep);\n"
                            "rawCall('deep_id', null, '{\"id\":' + deep + ',\"cmd\":\"plugin:os|arch\"}\\n{}');\n"
                            "rawCall('refused_deep', 9002, '{\"id\":9002,\"cmd\":\"plugin:os|hostname\"}\\n' + deep);\n"
                            "call('api_past_limit', 'plugin:event|emit', {event: 'e', payload: nested(128)});\n"
                            "call('api_at_limit', 'plugin:event|emit', {event: 'e', payload: nested(127)});\n"
                            "call('api_crash_depth', 'plugin:event|emit', {event: 'e', payload: nested(1e5)});\n"
                            "setTimeout(() => call('after', 'plugin:os|arch'), 1000);")}}};
    ProgramWindow program{"zorvel_test_window"};
    std::string const depth_refusal = "command arguments exceed the bridge's nesting limit of 128 levels";
    EXPECT_EQ(server.wait_for_report("deep_args"), R"({"error":")" + depth_refusal + R"("})");
    EXPECT_EQ(server.wait_for_report("deep_id"), R"({"error":"malformed command call"})");
    EXPECT_EQ(server.wait_for_report("refused_deep"), R"({"error":"Command plugin:os|hostname not allowed by ACL"})");
    EXPECT_EQ(server.wait_for_report("api_past_limit"), R"({"error":")" + depth_refusal + R"(","isError":true})");
    EXPECT_EQ(server.wait_for_report("api_at_limit"), R"({"ok":null})");
    EXPECT_EQ(server.wait_for_report("api_crash_depth"), R"({"error":")" + depth_refusal + R"(","isError":true})");
    EXPECT_EQ(server.wait_for_report("after"), arch_answer());
}

TEST_F(Bridge, CallsAndAnswersPastTheSizeLimitAreRefusedAndNothingIsStored)
{
    PageServer server{
        {{"index.html",
          test_support::report_page(
              std::string{RAW_CALL_SCRIPT} +
              "(async () => {\n"
              "  const s = await window.zorvel.store.load('sizes.json', {autoSave: false});\n"
              "  await s.set('a', 'a'.repeat(3 * MiB));\n"
              "  await s.set('b', 'b'.repeat(3 * MiB));\n"
              "  call('api_big', 'plugin:store|set', {rid: s.rid, key: 'c', value: 'c'.repeat(4 * MiB)});\n"
              "  rawCall('raw_big', 9003, '{\"id\":9003,\"cmd\":\"plugin:store|set\"}\\n' +\n"
              "          JSON.stringify({rid: s.rid, key: 'd', value: 'd'.repeat(5 * MiB)}));\n"
              "  s.values().then((v) => report('answer_big', {ok: v}),\n"
              "                  (e) => report('answer_big', {error: e.message, isError: e instanceof Error}));\n"
              "  setTimeout(async () => report('stored', await s.keys()), 1000);\n"
              "})().catch(e => report('uncaught', e.message));")}}};
    ProgramWindow program{"zorvel_test_window"};
    std::string const call_refusal = "command call exceeds the bridge's size limit of 4 MiB";
    EXPECT_EQ(server.wait_for_report("api_big"), R"({"error":")" + call_refusal + R"(","isError":true})")
        << server.wait_for_report("uncaught", {}).value_or("");
    EXPECT_EQ(server.wait_for_report("raw_big"), R"({"error":")" + call_refusal + R"("})");
    EXPECT_EQ(server.wait_for_report("answer_big"),
              R"({"error":"command answer exceeds the bridge's size limit of 4 MiB","isError":true})");
    EXPECT_EQ(server.wait_for_report("stored"), R"(["a","b"])");
}

TEST_F(Bridge, EventListenersEndWithTheirDocument)
{
    // Three loads of one page, each with 600 listeners (more than the cap allows if the listeners of
    // the loads before stayed); the third emits once.
    PageServer server{
        {{"index.html",
          test_support::report_page(
              "const load = Number(sessionStorage.getItem('load') || '0') + 1;\n"
              "sessionStorage.setItem('load', String(load));\n"
              "let messages = 0, handled = 0;\n"
              "document.addEventListener('zorvel-bridge-event', () => { messages += 1; }, true);\n"
              "(async () => {\n"
              "  const listening = [];\n"
              "  for (let i = 0; i < 600; i++) listening.push(window.zorvel.event.listen('tick', () => { handled += 1; }));\n"
              "  await Promise.all(listening);\n"
              "  if (load < 3) { location.reload(); return; }\n"
              "  await window.zorvel.event.emit('tick', load);\n"
              "  setTimeout(() => report('third_load', {messages, handled}), 1500);\n"
              "})().catch(e => report('uncaught', e.message));")}}};
    ProgramWindow program{"zorvel_test_window"};
    EXPECT_EQ(server.wait_for_report("third_load"), R"({"messages":1,"handled":600})")
        << server.wait_for_report("uncaught", {}).value_or("");
}

TEST_F(Bridge, ListenersPastTheCapAreRefused)
{
    PageServer server{
        {{"index.html",
          test_support::report_page(
              "(async () => {\n"
              "  const all = [];\n"
              "  for (let i = 0; i < 1100; i++) all.push(window.zorvel.event.listen('e' + (i % 7), () => {}));\n"
              "  const settled = await Promise.allSettled(all);\n"
              "  const refused = settled.filter(r => r.status === 'rejected');\n"
              "  report('listeners', {taken: settled.length - refused.length, refused: refused.length,\n"
              "                       error: refused.length ? refused[0].reason.message : null});\n"
              "})().catch(e => report('uncaught', e.message));")}}};
    ProgramWindow program{"zorvel_test_window"};
    EXPECT_EQ(server.wait_for_report("listeners"),
              R"j({"taken":1024,"refused":76,"error":"too many event listeners in webview main (limit 1024)"})j")
        << server.wait_for_report("uncaught", {}).value_or("");
}

TEST_F(Bridge, EventNamesPastTheLengthLimitAreRefused)
{
    PageServer server{
        {{"index.html",
          test_support::report_page(std::string{RAW_CALL_SCRIPT} +
                                    "const settle = (p) => p.then(() => 'taken', (e) => e.message);\n"
                                    "(async () => {\n"
                                    "  const e = window.zorvel.event;\n"
                                    "  report('names', {\n"
                                    "    listen_at_limit: await settle(e.listen('n'.repeat(256), () => {})),\n"
                                    "    listen_past_limit: await settle(e.listen('n'.repeat(257), () => {})),\n"
                                    "    listen_huge: await settle(e.listen('n'.repeat(3.9 * MiB), () => {})),\n"
                                    "    emit_past_limit: await settle(e.emit('n'.repeat(257), 1)),\n"
                                    "    emit_to_past_limit: await settle(e.emitTo('main', 'n'.repeat(257), 1)),\n"
                                    "  });\n"
                                    "})().catch(e => report('uncaught', e.message));")}}};
    ProgramWindow program{"zorvel_test_window"};
    std::string const refusal = "event name exceeds the bridge's length limit of 256 bytes";
    EXPECT_EQ(server.wait_for_report("names"),
              fmt::format(R"({{"listen_at_limit":"taken","listen_past_limit":"{0}","listen_huge":"{0}",)"
                          R"("emit_past_limit":"{0}","emit_to_past_limit":"{0}"}})",
                          refusal))
        << server.wait_for_report("uncaught", {}).value_or("");
}

// Quotes are the costliest payload: each is written as two bytes in the event's message. The event
// past the limit is named to 300 more listeners, so that its message passes the limit while the call
// that emits it does not.
TEST_F(Bridge, EventsUpToTheSizeLimitArriveWhole)
{
    PageServer server{
        {{"index.html",
          test_support::report_page(
              std::string{RAW_CALL_SCRIPT} +
              "(async () => {\n"
              "  const quotes = '\"'.repeat(2 * MiB - 100);\n"
              "  await window.zorvel.event.listen('big', (e) => report('arrived',\n"
              "      {length: e.payload.length, whole: e.payload === quotes}));\n"
              "  await window.zorvel.event.emit('big', quotes);\n"
              "  for (let i = 0; i < 300; i++) await window.zorvel.event.listen('big', () => {});\n"
              "  const past = await window.zorvel.event.emit('big', quotes.slice(100)).then(() => 'sent', (e) => e.message);\n"
              "  report('past', past);\n"
              "})().catch(e => report('uncaught', e.message));")}}};
    ProgramWindow program{"zorvel_test_window"};
    EXPECT_EQ(server.wait_for_report("arrived"), fmt::format(R"({{"length":{},"whole":true}})", 2 * 1024 * 1024 - 100))
        << server.wait_for_report("uncaught", {}).value_or("");
    EXPECT_EQ(server.wait_for_report("past"), R"("event exceeds the bridge's size limit of 4 MiB")");
}

// The chat page listens, the window goes to `away`, and the back button brings the chat page again. It
// reports whether its document came back from the page cache, how many bridge messages it got and how
// many its listener handled for one emit.
std::string back_and_forth_page(std::string const& away)
{
    return test_support::report_page(
        "const load = Number(sessionStorage.getItem('load') || '0') + 1;\n"
        "sessionStorage.setItem('load', String(load));\n"
        "let messages = 0, handled = 0;\n"
        "document.addEventListener('zorvel-bridge-event', () => { messages += 1; }, true);\n"
        "async function check(persisted) {\n"
        "  await window.zorvel.event.emit('tick', load);\n"
        "  setTimeout(() => report('back', {load, persisted, messages, handled}), 1000);\n"
        "}\n"
        "window.addEventListener('pageshow', (e) => { if (e.persisted) check(true).catch(x => report('uncaught', x.message)); });\n"
        "(async () => {\n"
        "  await window.zorvel.event.listen('tick', () => { handled += 1; });\n"
        "  if (load === 1) { location.href = '" +
        away +
        "'; return; }\n"
        "  await check(false);\n"
        "})().catch(e => report('uncaught', e.message));");
}

TEST_F(Bridge, ChatPageComesBackWithListenersThatWork)
{
    PageServer server{{{"index.html", back_and_forth_page("/away.html")},
                       {"away.html", test_support::report_page("setTimeout(() => history.back(), 300);")}}};
    ProgramWindow program{"zorvel_test_window"};
    EXPECT_EQ(server.wait_for_report("back"), R"({"load":2,"persisted":false,"messages":1,"handled":1})")
        << server.wait_for_report("uncaught", {}).value_or("");
}

TEST_F(Bridge, ChatPageComesBackFromAForeignPageWithListenersThatWork)
{
    std::string const foreign = test_support::report_page(
        "let messages = 0;\n"
        "document.addEventListener('zorvel-bridge-event', () => { messages += 1; }, true);\n"
        "(async () => {\n"
        "  const listen = await window.zorvel.event.listen('tick', () => {}).then(() => 'taken', (e) => e.message);\n"
        "  report('foreign', {listen, messages});\n"
        "  setTimeout(() => history.back(), 300);\n"
        "})().catch(e => report('uncaught', e.message));");
    PageServer server{{{"index.html", back_and_forth_page(OTHER_ORIGIN + "/foreign.html")}, {"foreign.html", foreign}}};
    ProgramWindow program{"zorvel_test_window"};
    EXPECT_EQ(server.wait_for_report("foreign"),
              R"({"listen":"Command plugin:event|listen not allowed by ACL","messages":0})");
    EXPECT_EQ(server.wait_for_report("back"), R"({"load":2,"persisted":false,"messages":1,"handled":1})")
        << server.wait_for_report("uncaught", {}).value_or("");
}

TEST_F(Bridge, CrossOriginFrameGetsNoBridge)
{
    std::string const frame =
        std::string{"<!doctype html><script>\n"} + test_support::REPORT_SCRIPT +
        "report('frame_api', typeof window.zorvel);\n"
        "let answered = false;\n"
        "document.addEventListener('zorvel-bridge-reply', () => { answered = true; });\n"
        "document.dispatchEvent(new CustomEvent('zorvel-bridge-invoke', {detail: JSON.stringify({id: 1, cmd: "
        "'plugin:os|arch', args: {}})}));\n"
        "setTimeout(() => report('frame_answered', answered), 1500);\n"
        "</script>";
    PageServer server{
        {{"index.html", test_support::report_page("", "<iframe src='" + OTHER_ORIGIN + "/frame.html'></iframe>")},
         {"frame.html", frame}}};
    ProgramWindow program{"zorvel_test_window"};
    EXPECT_EQ(server.wait_for_report("frame_api"), R"("undefined")");
    EXPECT_EQ(server.wait_for_report("frame_answered"), "false");
}

TEST_F(Bridge, DeepLinkArrivesAsAnEvent)
{
    PageServer server{{{"index.html", test_support::report_page(
                                          "window.zorvel.deepLink.onOpenUrl(urls => report('event', urls));")}}};
    ProgramWindow program{"zorvel_test_window", {"zorvel://open/x"}};
    EXPECT_EQ(server.wait_for_report("event"), R"(["zorvel://open/x"])");
}

// A mailto link tells the click script from the new-window handler: the handler sends only http and
// https links out, while the click script hands every link the opener may open to the desktop.
TEST_F(Bridge, BlankTargetClickGoesToTheDesktopThroughTheClickScript)
{
    std::string const style = "<style>a{display:block;position:fixed;left:0;top:0;width:100%;height:100%}</style>";
    PageServer server{
        {{"index.html",
          test_support::report_page("window.addEventListener('click', (e) => report('clicked', e.defaultPrevented));\n"
                                    "report('loaded', true);",
                                    style + "<a href='mailto:someone@zorvel.test?subject=Hi' target='_blank'>x</a>")}}};
    ProgramWindow program{"zorvel_test_window"};
    ASSERT_TRUE(server.wait_for_report("loaded"));
    auto window = program.wait_for_window("zorvel");
    ASSERT_TRUE(window);
    test_support::command_output({"xdotool", "mousemove", "--window", *window, "400", "300", "click", "1"});
    // The click script runs first and takes the click from the page's default action.
    EXPECT_EQ(server.wait_for_report("clicked"), "true");
    auto launches = FakeDesktop::shared().wait_for_launches(1);
    EXPECT_EQ(launches, std::vector<std::string>{"mailto:someone@zorvel.test?subject=Hi"});
    // Nothing else hands the link out a second time.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(FakeDesktop::shared().launches().size(), 1u);
}

TEST_F(Bridge, WindowAndWebviewQueriesDescribeTheMainWindow)
{
    PageServer server{
        {{"index.html", test_support::report_page("setTimeout(() => {\n"
                                                  "call('title', 'plugin:window|title');\n"
                                                  "call('windows', 'plugin:window|get_all_windows');\n"
                                                  "call('size', 'plugin:window|inner_size');\n"
                                                  "call('resizable', 'plugin:window|is_resizable', {label: 'main'});\n"
                                                  "call('on_top', 'plugin:window|is_always_on_top');\n"
                                                  "call('other', 'plugin:window|title', {label: 'quick'});\n"
                                                  "call('webviews', 'plugin:webview|get_all_webviews');\n"
                                                  "call('webview_size', 'plugin:webview|webview_size');\n"
                                                  "call('activity', 'plugin:window|activity_name');\n"
                                                  "}, 500);")}}};
    ProgramWindow program{"zorvel_test_window"};
    EXPECT_EQ(server.wait_for_report("title"), R"({"ok":"zorvel"})");
    EXPECT_EQ(server.wait_for_report("windows"), R"({"ok":["main"]})");
    EXPECT_EQ(server.wait_for_report("size"), R"({"ok":{"height":800,"width":1280}})");
    EXPECT_EQ(server.wait_for_report("resizable"), R"({"ok":true})");
    EXPECT_EQ(server.wait_for_report("on_top"), R"({"ok":false})");
    EXPECT_EQ(server.wait_for_report("other"), R"({"error":"window not found: quick","isError":true})");
    EXPECT_EQ(server.wait_for_report("webviews"), R"({"ok":[{"label":"main","windowLabel":"main"}]})");
    EXPECT_EQ(server.wait_for_report("webview_size"), R"({"ok":{"height":800,"width":1280}})");
    EXPECT_EQ(server.wait_for_report("activity"), R"({"error":"Command activity_name not found","isError":true})");
}

TEST_F(Bridge, OpenerRefusesAFileUrl)
{
    PageServer server{
        {{"index.html",
          test_support::report_page("call('file', 'plugin:opener|open_url', {url: 'file:///etc/hostname'});\n"
                                    "call('https', 'plugin:opener|open_url', {url: 'https://zorvel.test/ok'});")}}};
    ProgramWindow program{"zorvel_test_window"};
    auto file = server.wait_for_report("file");
    ASSERT_TRUE(file);
    EXPECT_NE(file->find("\"error\""), std::string::npos) << *file;
    EXPECT_EQ(server.wait_for_report("https"), R"({"ok":null})");
    auto launches = FakeDesktop::shared().wait_for_launches(1);
    EXPECT_EQ(launches, std::vector<std::string>{"https://zorvel.test/ok"});
}

}  // namespace
