#pragma once

#include <string>
#include <vector>

#include "e2e/webdriver.hpp"

namespace quorvin::e2e {

// The serious and critical violations axe-core (the front end's development dependency) finds
// in the driver's current page, one line each: "rule: element, element". axe is put into the
// page through WebDriver the first time; a missing axe-core is itself one line.
std::vector<std::string> serious_a11y_violations(WebDriver& driver);

}  // namespace quorvin::e2e
