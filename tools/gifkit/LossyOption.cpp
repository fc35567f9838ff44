/*
 * Splits the argument list in one pass: the option and its value are taken out, and the rest keeps
 * its order.
 */
#include "tools/gifkit/LossyOption.h"

#include "gifkit/gif/codec/LossyLZWEncoder.h"
#include "tools/gifkit/CommandSupport.h"

namespace gifkit {

std::int32_t TakeLossiness(std::vector<std::string>& Arguments) {
    static const std::string kName = "--lossy";
    std::vector<std::string> rest;
    const std::string* text = nullptr;
    std::string joined;
    bool seen = false;
    const std::size_t end = OptionsEnd(Arguments);
    for (std::size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& argument = Arguments[i];
        const bool separate = i < end && argument == kName;
        // A match at position 0 is a prefix test: "--lossy=20" passes, "--lossyness" does not.
        const bool attached = i < end && argument.rfind(kName + "=", 0) == 0;
        if (!separate && !attached) {
            rest.push_back(argument);
            continue;
        }
        if (seen)
            UsageError(kName + " given twice");
        seen = true;
        if (attached) {
            joined = argument.substr(kName.size() + 1);
            text = &joined;
        } else if (i + 1 < Arguments.size()) {
            // Stepping i past the value keeps it out of rest.
            text = &Arguments[++i];
        } else {
            UsageError(kName + " needs a value");
        }
    }
    // text may point into Arguments, so the value is parsed before the list is replaced.
    const std::int32_t value = text ? ParseInteger(kName, *text, 0, gif::kMaxLossiness) : 0;
    Arguments = std::move(rest);
    return value;
}

}  // namespace gifkit
