#include "updater/prompt_labels.hpp"

namespace updater {
namespace {

constexpr PromptLabels kGerman{
    "Update bereit",
    "zorvel {version} ist geladen. Jetzt neu starten?",
    "Neu starten",
    "Später",
};
constexpr PromptLabels kSpanish{
    "Actualización lista",
    "zorvel {version} ya está descargada. ¿Reiniciar ahora?",
    "Reiniciar",
    "Más tarde",
};
constexpr PromptLabels kFrench{
    "Mise à jour prête",
    "zorvel {version} est téléchargée. Redémarrer maintenant ?",
    "Redémarrer",
    "Plus tard",
};
constexpr PromptLabels kPortuguese{
    "Atualização pronta",
    "A zorvel {version} já foi baixada. Reiniciar agora?",
    "Reiniciar",
    "Mais tarde",
};
constexpr PromptLabels kEnglish{
    "Update ready",
    "zorvel {version} is downloaded. Restart now?",
    "Restart",
    "Later",
};

}  // namespace

PromptLabels labels(std::optional<std::string_view> locale)
{
    if (!locale)
        return kEnglish;
    // Both separators end the primary subtag; they are ASCII, so a byte scan never splits a
    // multi-byte character.
    auto const end = locale->find_first_of("-_");
    auto const primary = locale->substr(0, end);
    if (primary.size() != 2)
        return kEnglish;
    if (primary == "de")
        return kGerman;
    if (primary == "es")
        return kSpanish;
    if (primary == "fr")
        return kFrench;
    if (primary == "pt")
        return kPortuguese;
    return kEnglish;
}

}  // namespace updater
