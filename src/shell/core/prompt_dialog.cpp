#include "shell/core/prompt_dialog.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "shell/app/application_handle.hpp"

namespace shell {
namespace {

// Lives as long as the dialog's response handler; dropping it unanswered drops the callback.
struct OpenPrompt {
    DialogResultCallback on_result;
};

DialogResult result_of(int response)
{
    switch (response) {
    case GTK_RESPONSE_OK: return {DialogResult::Kind::Ok, {}};
    case GTK_RESPONSE_YES: return {DialogResult::Kind::Yes, {}};
    case GTK_RESPONSE_NO: return {DialogResult::Kind::No, {}};
    default:  // Cancel, and the window closed without a button
        return {DialogResult::Kind::Cancel, {}};
    }
}

GtkMessageType message_type(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    case MessageKind::Info: break;
    }
    return GTK_MESSAGE_INFO;
}

void on_response(GtkDialog* dialog, int response, gpointer data)
{
    auto* open = static_cast<OpenPrompt*>(data);
    if (open->on_result) {
        auto on_result = std::move(open->on_result);
        open->on_result = nullptr;
        on_result(result_of(response));
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void free_open_prompt(gpointer data, GClosure*)
{
    std::unique_ptr<OpenPrompt>{static_cast<OpenPrompt*>(data)};
}

// Main thread only.
void build_dialog(Prompt const& p, DialogResultCallback on_result)
{
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, p.modal ? GTK_DIALOG_MODAL : GtkDialogFlags{},
                                               message_type(p.kind), GTK_BUTTONS_NONE, "%s", p.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), p.title.c_str());
    GtkWidget* dismiss = gtk_dialog_add_button(GTK_DIALOG(dialog), p.dismiss_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), p.confirm_label.c_str(), GTK_RESPONSE_OK);
    // The dialog may take the focus while the user is typing elsewhere: Return must not confirm.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // The handler owns the callback from here on; the closure's destroy notify frees it.
    auto open = std::make_unique<OpenPrompt>(OpenPrompt{std::move(on_result)});
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), open.release(), free_open_prompt,
                          GConnectFlags{});
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(dismiss);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

Result<void> PromptDialog::initialize(ApplicationHandle const& app, JsonValue const&)
{
    if (m_present)
        return {};
    m_present = [post = app.main_thread_poster()](Prompt prompt, DialogResultCallback on_result) {
        // Dropped with its callback once the main loop has ended: the prompt then goes unanswered.
        post([prompt = std::move(prompt), on_result = std::move(on_result)]() mutable {
            build_dialog(prompt, std::move(on_result));
        });
    };
    return {};
}

}  // namespace shell
