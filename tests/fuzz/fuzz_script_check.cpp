// The script checker on any plain script: it reports every line the runner
// would see, in order, once as a line of its own (a writereg block's lines
// as registry data), counts exactly the warnings it prints, and ends with
// its summary. The first byte, when odd, makes every macro empty, which
// drives the checks of emptied paths.
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "script/script_check.h"
#include "script/script_line.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace qm;
using namespace qm::fuzz;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view script = AsText(data, size);
    ScriptCheckSettings settings;
    settings.lead = MakeLeadBytes({{0x81, 0xFE}});
    if (size > 0 && (data[0] & 1))
        for (auto& value : settings.values) value = std::string();

    const ScriptCheckReport report = CheckPlainScript(script, settings);
    FUZZ_CHECK(report.readable && !report.lines.empty());
    const bool run = size >= kMinScriptSize && size <= kMaxScriptSize;
    const size_t lineCount = run ? SplitLines(script).size() : 0;
    FUZZ_CHECK(report.lines.back() == std::to_string(lineCount) + (lineCount == 1 ? " line, " : " lines, ") +
                                          std::to_string(report.warnings) +
                                          (report.warnings == 1 ? " warning" : " warnings"));

    int warnings = 0;
    size_t described = 0;  // the last line number with a line of its own
    for (size_t i = 0; i + 1 < report.lines.size(); ++i) {
        const std::string& text = report.lines[i];
        if (StartsWith(text, "warning: ")) {
            ++warnings;
            continue;
        }
        if (!StartsWith(text, "line ")) continue;
        const size_t colon = text.find(": ");
        FUZZ_CHECK(colon != std::string::npos);
        const size_t number = std::stoul(text.substr(5, colon - 5));
        if (StartsWith(std::string_view(text).substr(colon + 2), "warning: ")) {
            ++warnings;
            FUZZ_CHECK(number == described);  // a warning follows its line
            continue;
        }
        FUZZ_CHECK(number == described + 1);
        described = number;
    }
    FUZZ_CHECK(described == lineCount);
    FUZZ_CHECK(warnings == report.warnings);
    FUZZ_CHECK(report.ExitStatus() == (warnings > 0 ? 1 : 0));
    return 0;
}
