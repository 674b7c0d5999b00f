// The texts of the update prompt in the user's language.
#pragma once
#include <optional>
#include <string_view>

namespace updater {

// Four constant texts that live for the whole run.
struct PromptLabels {
    std::string_view title;
    std::string_view message;  // holds "{version}" exactly once
    std::string_view restart;  // confirm button
    std::string_view later;    // dismiss button
};

// The placeholder in `message` that the update pass replaces with the new version.
inline constexpr std::string_view VERSION_PLACEHOLDER = "{version}";

// Chooses the texts by the primary subtag of a language tag ("de-AT", "pt_BR"): German, Spanish,
// French or Portuguese, compared case-sensitively; English for everything else and for no locale.
PromptLabels labels(std::optional<std::string_view> locale);

}  // namespace updater
