// The "dialog" plugin: modal message prompts with two buttons, answered yes or no once.
//
// This header stays free of GTK so that code off the main thread (the update task) can use the
// plugin; the GTK dialog itself lives in prompt_dialog.cpp.
#pragma once
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "shell/app/plugin.hpp"

namespace shell {

enum class MessageKind { Info, Warning, Error };

// What a dialog reports when it is answered.
struct DialogResult {
    enum class Kind { Yes, No, Ok, Cancel, Custom };
    Kind kind{Kind::Cancel};
    std::string label;  // for Custom: the label of the button
};

struct Prompt {
    std::string message;
    std::string title;
    MessageKind kind{MessageKind::Info};
    bool modal{true};
    std::string confirm_label;  // the OK response
    std::string dismiss_label;  // the Cancel response
};

using PromptAnswer = std::move_only_function<void(bool)>;
using DialogResultCallback = std::move_only_function<void(DialogResult)>;

// Yes and Ok confirm; No and Cancel (also a dialog closed without a button) dismiss; a custom result
// confirms exactly when its label is the confirm label.
inline bool prompt_answer(DialogResult const& result, std::string_view confirm_label)
{
    switch (result.kind) {
    case DialogResult::Kind::Yes:
    case DialogResult::Kind::Ok: return true;
    case DialogResult::Kind::No:
    case DialogResult::Kind::Cancel: return false;
    case DialogResult::Kind::Custom: return result.label == confirm_label;
    }
    return false;
}

class PromptDialog final : public Plugin {
public:
    // Shows the prompt and calls the callback at most once with its result; dropping the callback
    // unanswered is allowed (the prompt then never answers).
    using Presenter = std::function<void(Prompt, DialogResultCallback)>;

    // GTK message dialogs, built on the main thread once the plugin is set up (defined in
    // prompt_dialog.cpp). A prompt shown after the main loop has ended is dropped unanswered.
    PromptDialog() = default;
    // Another way of showing prompts, for tests.
    explicit PromptDialog(Presenter presenter) : m_present{std::move(presenter)} {}

    std::string_view name() const override { return "dialog"; }
    // Without a presenter of its own, posts its GTK dialogs through the application's main-thread
    // queue.
    Result<void> initialize(ApplicationHandle const& app, JsonValue const& settings) override;

    // Returns at once. A waiting thread of its own receives the dialog's result, maps it with
    // prompt_answer and calls `on_answer` exactly once; when the dialog goes away unanswered (also a
    // prompt shown before the plugin is set up or after the main loop has ended) the callback is
    // dropped without a call.
    void show_prompt(Prompt prompt, PromptAnswer on_answer) const
    {
        std::promise<DialogResult> result;
        std::thread{[future = result.get_future(), confirm = prompt.confirm_label,
                     on_answer = std::move(on_answer)]() mutable {
            std::optional<DialogResult> answered;
            try {
                answered = future.get();
            } catch (std::future_error const&) {
                return;  // no result will ever come
            }
            on_answer(prompt_answer(*answered, confirm));
        }}.detach();
        if (m_present)
            m_present(std::move(prompt),
                      [result = std::move(result)](DialogResult r) mutable { result.set_value(std::move(r)); });
    }

private:
    Presenter m_present;
};

}  // namespace shell
