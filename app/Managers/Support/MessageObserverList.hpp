#pragma once

#include <string>

#include "Managers/Support/ObserverList.hpp"

namespace varno {

// The observers of one kind of message a manager reports to whoever shows it.
using MessageObserverList = BasicObserverList<const std::string&>;

}  // namespace varno
