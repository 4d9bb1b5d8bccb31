#include "e2e/a11y_check.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvin::e2e {
namespace {

const std::filesystem::path axe_file =
    std::filesystem::path(QUORVIN_SOURCE_DIR) / "frontend/node_modules/axe-core/axe.min.js";

const std::string& axe_source() {
    static const std::string source = [] {
        std::ifstream in(axe_file);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }();
    return source;
}

}  // namespace

std::vector<std::string> serious_a11y_violations(WebDriver& driver) {
    if (axe_source().empty())
        return {"axe-core is missing (" + axe_file.filename().string() +
                "): run npm ci in frontend/"};
    // A script from the driver is the automation's own, not the page's: the page's
    // content-security policy (script-src 'self') does not stop it.
    if (driver.execute("return typeof window.axe === 'undefined';") == true)
        driver.execute(axe_source() + "\n;return typeof window.axe;");
    const Json found = driver.execute_async(R"js(
        const done = arguments[arguments.length - 1];
        axe.run(document, { resultTypes: ['violations'] }).then(
          (r) => done(r.passes.length === 0 ? ['axe checked nothing'] : r.violations
            .filter((v) => v.impact === 'serious' || v.impact === 'critical')
            .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '))),
          (e) => done(['axe failed: ' + e]));)js");
    return found.get<std::vector<std::string>>();
}

}  // namespace quorvin::e2e
