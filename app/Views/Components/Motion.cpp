#include "Views/Components/Motion.hpp"

namespace varno {
namespace {
bool motionEnabled = false;
}  // namespace

bool Motion::enabled() { return motionEnabled; }
void Motion::setEnabled(bool enabled) { motionEnabled = enabled; }

}  // namespace varno
