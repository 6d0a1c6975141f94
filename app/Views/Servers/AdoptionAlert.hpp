#pragma once

#include <functional>

#include "ViewModels/Servers/ServerAdoption.hpp"

namespace varno {

class OverlayHost;

// Shows the confirmation a switch-on of an agent's server asks (ServerAdoption) as an alert over
// the window: Cancel is the default, so a stray Return switches nothing on; Switch On calls
// `confirm`.
void presentAdoptionAlert(OverlayHost& overlay, const ServerAdoption& adoption,
                          std::function<void()> confirm);

}  // namespace varno
