/*
 * Puts a two-button confirmation over the window and ties the caller's action to its confirming
 * button; the builder handed to the overlay holds its own copies of the adoption and the action.
 */
#include "Views/Servers/AdoptionAlert.hpp"

#include "Views/Components/QtText.hpp"
#include "Views/Shell/AlertSheet.hpp"
#include "Views/Shell/OverlayHost.hpp"

namespace varno {

void presentAdoptionAlert(OverlayHost& overlay, const ServerAdoption& adoption,
                          std::function<void()> confirm) {
  overlay.present([adoption, confirm = std::move(confirm)](OverlayHost::Dismiss dismiss) {
    auto* sheet = new AlertSheet(
        qText(adoption.title), qText(adoption.alertText()),
        {{qText(ServerAdoption::cancelTitle), QStringLiteral("cancelAdoption"), dismiss, true},
         {qText(ServerAdoption::confirmTitle), QStringLiteral("confirmAdoption"),
          [dismiss, confirm] {
            // The alert is dismissed before the action runs; with an empty `confirm` it just
            // closes.
            dismiss();
            if (confirm) confirm();
          }}});
    sheet->setObjectName(QStringLiteral("adoptionConfirmation"));
    return sheet;
  });
}

}  // namespace varno
